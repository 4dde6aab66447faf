// Ko::Image::Object: a raster image in memory, 8 bits per component.
//
// The consumer chooses the buffer layout when it creates the object (row
// alignment and row order), so that the buffer can be handed to OpenGL
// without copying: textures use alignment 4 and BottomUp, sky-box faces
// alignment 4 and TopDown. Importers fill an object through set() and
// getData(row), which counts rows from the top whatever the buffer order.
#pragma once

#include <koUtil/Class.h>

#include <cstdint>
#include <vector>

namespace Ko::Image {

/// Pixel type; the value is the number of bytes of one pixel.
enum class Components : std::uint32_t {
    None = 0,      //!< no pixels (fresh object)
    Grey = 1,      //!< grey
    GreyAlpha = 2, //!< grey, alpha
    RGB = 3,       //!< red, green, blue
    RGBA = 4,      //!< red, green, blue, alpha
};

/// Row order of the buffer.
enum class ScanlineOrder : std::uint32_t {
    TopDown = 0,  //!< buffer row 0 holds the top image row
    BottomUp = 1, //!< buffer row 0 holds the bottom image row (OpenGL textures)
};

class Object : public Class {
public:
    /// The largest buffer an object holds, in bytes. Larger requests are
    /// refused before anything is allocated: no image of this system comes
    /// near it, and a corrupt file header must not make the program take
    /// gigabytes.
    static constexpr std::uint64_t MaxSize = std::uint64_t(1) << 31;

    /// Row alignment 1, TopDown, no pixels, resolutions 0.
    Object() = default;
    /// No pixels, with the given layout.
    Object(unsigned rowAlignment, ScanlineOrder order) : rowAlignment_(rowAlignment), order_(order) {}
    /// Copies layout, size, type, pixels and resolutions; the copy is a new
    /// object with its own count.
    Object(const Object& other) = default;
    Object& operator=(const Object& other) = default;
    ~Object() override;

    unsigned getWidth() const { return width_; }
    unsigned getHeight() const { return height_; }
    Components getType() const { return type_; }
    ScanlineOrder getScanlineOrder() const { return order_; }
    unsigned getRowAlignment() const { return rowAlignment_; }
    unsigned getBytesPerRow() const { return bytesPerRow_; }
    /// Buffer size in bytes: height × bytes per row.
    std::uint64_t getSize() const { return data_.size(); }
    /// Pixels per metre, 0 when unknown.
    double getXRes() const { return xRes_; }
    double getYRes() const { return yRes_; }

    /// First buffer byte; null when the buffer is empty.
    std::uint8_t* getData() { return data_.empty() ? nullptr : data_.data(); }
    const std::uint8_t* getData() const { return data_.empty() ? nullptr : data_.data(); }
    /// First byte of image row `row` counted from the top, whatever the
    /// buffer order; null when row >= height.
    std::uint8_t* getData(unsigned row);
    const std::uint8_t* getData(unsigned row) const;

    /// x resolution = x (0 when negative); y resolution = y when y > 0, else
    /// the x given.
    void setRes(double x, double y);

    /// width × type rounded up to a multiple of `alignment` (0 and 1: no
    /// padding). Computed in 64 bits, so no width wraps around.
    static std::uint64_t makeBytesPerRow(unsigned width, Components type, unsigned alignment);
    /// The buffer size that set() would need for this shape.
    static std::uint64_t makeSize(unsigned width, unsigned height, Components type, unsigned alignment);

    /// Reshapes the image with the object's layout and resizes the buffer to
    /// height × bytes per row (bytes that existed keep their values, new ones
    /// are 0). When `src` is given, the whole buffer is copied from it, so it
    /// must have this object's layout, padding included. Throws
    /// Ko::ErrorOutOfRange with the size, changing nothing, when the buffer
    /// would exceed MaxSize.
    void set(unsigned width, unsigned height, Components type, const std::uint8_t* src = nullptr);
    /// Replaces order and alignment first (no rows are moved), then as above.
    void set(ScanlineOrder order, unsigned rowAlignment, unsigned width, unsigned height, Components type,
             const std::uint8_t* src = nullptr);

    /// Changes the row order and moves the rows, so that getData(row) gives
    /// the same pixels as before.
    void setScanlineOrder(ScanlineOrder order);
    /// Changes the row alignment (0 is ignored) and moves the rows to their
    /// new starts; padding added is 0. Throws Ko::ErrorOutOfRange, changing
    /// nothing, when the buffer would exceed MaxSize.
    void setRowAlignment(unsigned rowAlignment);

private:
    std::uint64_t rowOffset(unsigned row) const;

    unsigned rowAlignment_ = 1;
    ScanlineOrder order_ = ScanlineOrder::TopDown;
    unsigned width_ = 0;
    unsigned height_ = 0;
    Components type_ = Components::None;
    std::vector<std::uint8_t> data_;
    unsigned bytesPerRow_ = 0;
    double xRes_ = 0.0;
    double yRes_ = 0.0;
};

} // namespace Ko::Image
