// The atom table interns texts: equal texts share one reference-counted
// Ko::Atom for as long as anyone holds a reference to it.
//
//   Ko::RefT<Ko::Atom> a = Ko::getAtom("name", 4);
//   Ko::RefT<Ko::Atom> b = Ko::getAtom("name", 4);   // a and b name one object
//
// Texts are byte strings compared bytewise (a zero byte is an ordinary byte).
// Both functions may be called from any thread; the table has its own mutex.
// An atom whose last reference is being released on another thread is never
// handed out again: getAtom then makes a new atom for the text.
#pragma once

#include <koUtil/Class.h>

#include <cstddef>
#include <string>

namespace Ko {

class AtomTable {
public:
    /// What the table orders: a text of a given length.
    class Entry : public Class {
    public:
        virtual const char* getText() const = 0;
        virtual size_t getLength() const = 0;
    };
};

/// An interned text. Created only by Ko::getAtom, deleted with its last
/// reference.
class Atom final : public AtomTable::Entry {
public:
    ~Atom() override;

    const char* getText() const override { return text.data(); }
    size_t getLength() const override { return text.size(); }
    const std::string& getString() const { return text; }

private:
    friend RefT<Atom> getAtom(const char* text, size_t length);
    Atom(const char* aText, size_t length) : text(aText, length) {}

    std::string text;
};

/// A search key on the caller's stack; it copies and owns nothing.
class Query final : public AtomTable::Entry {
public:
    Query(const char* aText, size_t aLength) : text(aText), length(aLength) {}

    const char* getText() const override { return text; }
    size_t getLength() const override { return length; }

private:
    const char* text;
    size_t length;
};

/// The atom of the text, created when needed; empty for a null text or a
/// length of 0.
RefT<Atom> getAtom(const char* text, size_t length);
inline RefT<Atom> getAtom(const std::string& text) { return getAtom(text.data(), text.size()); }

/// The existing atom of the text, or an empty pointer; never creates one. The
/// pointer does not keep the atom alive: promote it to a RefT at once.
PtrT<Atom> findAtom(const char* text, size_t length);
inline PtrT<Atom> findAtom(const std::string& text) { return findAtom(text.data(), text.size()); }

} // namespace Ko
