// Ko::Tesu::Sim::GL::Track: the drawer of a track, a body drawer whose
// prototype and glyph are drawn as a body's.
#pragma once
#include <koTesuSimGL/Body.h>

namespace Ko::Tesu::Sim {
class Track;
}

namespace Ko::Tesu::Sim::GL {

class Track : public Body {
public:
    /// Appends the drawer to `project`'s body list.
    Track(Project& project, Ko::Tesu::Sim::Track& track);
    ~Track() override;

    ClassId getClassId() const override { return ClassId::Track; }
};

} // namespace Ko::Tesu::Sim::GL
