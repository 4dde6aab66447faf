// The per-context line geometry of the tools.
#include <koTesuKestGUI/HUDLineBuffer.h>

#include <koGL/GL.h>

#include <QtCore/QObject>
#include <QtGui/QOpenGLContext>

#include <utility>

namespace Ko::Tesu::Kest::GUI {

HUDLineBuffer::~HUDLineBuffer() {
    // The connected lambdas hold this, so they must be cut before the object goes. No GL objects
    // are deleted here, as no particular context can be expected to be current; release does that.
    for (auto& [share, record] : shares_) {
        for (auto& [ctx, perContext] : record.contexts) disconnect(perContext.aboutToBeDestroyed, perContext.destroyed);
        disconnect(record.aboutToBeDestroyed, record.destroyed);
    }
}

void HUDLineBuffer::setVertices(std::vector<Vector3T<float>> vertices, std::vector<std::uint32_t> indices) {
    // Makes no GL calls, so no context has to be current: the records are only marked and draw
    // does the upload. Equal data leaves them untouched.
    if (vertices == vertices_ && indices == indices_) return;
    // A vertex array remembers its element buffer, so it needs a new setup only when the indices
    // appear or vanish. Going from 3 indices to 6 refills the same buffer; going from none to 6
    // creates one that every vertex array must bind.
    const bool layoutChanged = indices.empty() != indices_.empty();
    for (auto& [share, record] : shares_) {
        record.uploadNeeded = true;
        if (layoutChanged)
            for (auto& [ctx, perContext] : record.contexts) perContext.setupNeeded = true;
    }
    vertices_ = std::move(vertices);
    indices_ = std::move(indices);
}

std::size_t HUDLineBuffer::contextCount(QOpenGLContext* share) const {
    auto it = shares_.find(share);
    return it == shares_.end() ? 0 : it->second.contexts.size();
}

void HUDLineBuffer::disconnect(QMetaObject::Connection& a, QMetaObject::Connection& b) {
    QObject::disconnect(a);
    QObject::disconnect(b);
}

HUDLineBuffer::PerShare& HUDLineBuffer::shareRecord(QOpenGLContext* share) {
    // The signals are connected only when the record is new; a repeated connect on each draw would
    // pile up calls to forget.
    auto [it, added] = shares_.try_emplace(share);
    if (added) {
        // aboutToBeDestroyed comes while the native context still exists;
        // destroyed also covers a context that never had one.
        it->second.aboutToBeDestroyed = QObject::connect(share, &QOpenGLContext::aboutToBeDestroyed, [this, share] {
            forget(share, QOpenGLContext::currentContext() == share);
        });
        // By now the context can no longer be current, so forget only drops the records and makes
        // no GL calls.
        it->second.destroyed = QObject::connect(share, &QObject::destroyed, [this, share] { forget(share, false); });
    }
    return it->second;
}

HUDLineBuffer::PerContext& HUDLineBuffer::contextRecord(PerShare& record, QOpenGLContext* ctx) {
    auto [it, added] = record.contexts.try_emplace(ctx);
    if (added) {
        it->second.aboutToBeDestroyed = QObject::connect(ctx, &QOpenGLContext::aboutToBeDestroyed, [this, ctx] {
            forget(ctx, QOpenGLContext::currentContext() == ctx);
        });
        it->second.destroyed = QObject::connect(ctx, &QObject::destroyed, [this, ctx] { forget(ctx, false); });
    }
    return it->second;
}

void HUDLineBuffer::deleteBuffers(PerShare& record) {
    if (record.vbo) Ko::glDeleteBuffers(1, &record.vbo);
    if (record.ibo) Ko::glDeleteBuffers(1, &record.ibo);
    // Zero means no buffer, so a later upload creates new ones. A context that shares these
    // buffers must be current.
    record.vbo = record.ibo = 0;
}

void HUDLineBuffer::forget(QOpenGLContext* dead, bool current) {
    // The dead context may be a share key, a drawing context or both, as when a context shares
    // with none and is its own key. So all records are searched.
    for (auto it = shares_.begin(); it != shares_.end();) {
        PerShare& record = it->second;
        if (auto c = record.contexts.find(dead); c != record.contexts.end()) {
            // Vertex arrays are not shared between contexts, so only their own context, while
            // current, can delete them.
            if (current && c->second.vao) Ko::glDeleteVertexArrays(1, &c->second.vao);
            disconnect(c->second.aboutToBeDestroyed, c->second.destroyed);
            record.contexts.erase(c);
        }
        // The record lives on while its share context does and at least one context still draws
        // with it.
        if (it->first != dead && !record.contexts.empty()) {
            ++it;
            continue;
        }
        // The dying context is current and shares these buffers (it is the
        // share context or one of its contexts), so it can delete them.
        if (current) deleteBuffers(record);
        // Vertex arrays of other contexts under a dead share context cannot
        // be reached from here; they go with their contexts.
        for (auto& [ctx, perContext] : record.contexts) disconnect(perContext.aboutToBeDestroyed, perContext.destroyed);
        disconnect(record.aboutToBeDestroyed, record.destroyed);
        it = shares_.erase(it);
    }
}

void HUDLineBuffer::draw(QOpenGLContext* ctx, QOpenGLContext* share, unsigned mode) {
    if (!ctx || !share) return;
    // The Ko::gl functions are used from here on, so the loader comes first. ctx must already be
    // current, as nothing here makes it so.
    Ko::GL::init();
    PerShare& record = shareRecord(share);
    PerContext& perContext = contextRecord(record, ctx);
    // The upload is done once per share group and comes before the setup, which needs the final
    // buffer names.
    if (record.uploadNeeded) {
        if (!record.vbo) Ko::glGenBuffers(1, &record.vbo);
        Ko::glBindBuffer(GL_ARRAY_BUFFER, record.vbo);
        Ko::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vector3T<float>)),
                         vertices_.data(), GL_STATIC_DRAW);
        if (indices_.empty()) {
            if (record.ibo) Ko::glDeleteBuffers(1, &record.ibo);
            // The setup below then binds element buffer 0, which matches the unindexed draw.
            record.ibo = 0;
        } else {
            if (!record.ibo) Ko::glGenBuffers(1, &record.ibo);
            // Uploaded through the array target: the element binding belongs
            // to whatever vertex array is bound, maybe another drawer's.
            Ko::glBindBuffer(GL_ARRAY_BUFFER, record.ibo);
            Ko::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(std::uint32_t)),
                             indices_.data(), GL_STATIC_DRAW);
        }
        record.uploadNeeded = false;
    }
    if (perContext.setupNeeded) {
        if (!perContext.vao) Ko::glGenVertexArrays(1, &perContext.vao);
        // The vertex array is bound first because it records the element buffer and the attribute
        // state that follow. The array buffer binding is not part of it; glVertexAttribPointer
        // takes over the buffer bound at that moment.
        Ko::glBindVertexArray(perContext.vao);
        Ko::glBindBuffer(GL_ARRAY_BUFFER, record.vbo);
        Ko::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, record.ibo);
        Ko::glEnableVertexAttribArray(0);
        Ko::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vector3T<float>), nullptr);
        for (GLuint i = 1; i < 4; ++i) Ko::glDisableVertexAttribArray(i);
        perContext.setupNeeded = false;
    }
    if (!perContext.vao) return;
    // The vertex array stays bound after the draw. This is the other side of the upload rule
    // above: the next buffer's upload may find this one still bound.
    Ko::glBindVertexArray(perContext.vao);
    if (!indices_.empty())
        ::glDrawElements(mode, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_INT, nullptr);
    else
        ::glDrawArrays(mode, 0, static_cast<GLsizei>(vertices_.size()));
}

void HUDLineBuffer::release(QOpenGLContext* ctx, QOpenGLContext* share) {
    // ctx must be current, since the deletes act on the current context. A null ctx or an unknown
    // share does nothing, so a second release is harmless.
    auto it = shares_.find(share);
    if (!ctx || it == shares_.end()) return;
    PerShare& record = it->second;
    if (auto c = record.contexts.find(ctx); c != record.contexts.end()) {
        if (c->second.vao) Ko::glDeleteVertexArrays(1, &c->second.vao);
        disconnect(c->second.aboutToBeDestroyed, c->second.destroyed);
        record.contexts.erase(c);
    }
    // The buffers belong to the whole share group and go only with its last drawing context. With
    // two views sharing, the first release frees just its own vertex array.
    if (!record.contexts.empty()) return;
    deleteBuffers(record);
    // Once the record is erased its connections can no longer be reached, so they are cut first.
    disconnect(record.aboutToBeDestroyed, record.destroyed);
    shares_.erase(it);
}

} // namespace Ko::Tesu::Kest::GUI
