#pragma once

// Reference-counted interface objects with a fixed virtual layout, so that objects made by one
// piece of code can be driven by another through nothing but their slots.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace choc::com
{

/// Base of every interface object. The first three slots of any interface are these.
struct Object
{
    /// Adds a reference and returns the new count.
    virtual int addRef() noexcept = 0;
    /// Drops a reference and returns the new count; the object destroys itself when it reaches 0.
    virtual int release() noexcept = 0;
    /// The current count.
    virtual int getReferenceCount() const noexcept = 0;

protected:
    ~Object() = default;
};

/// Implements the three counting slots of `Interface` for `Derived`, with an atomic count that
/// starts at 1 (the reference handed to the creator). `Interface` must declare a virtual destructor.
template <typename Interface, typename Derived>
struct ObjectWithAtomicRefCount : public Interface
{
    int addRef() noexcept override { return ++referenceCount; }

    int release() noexcept override
    {
        auto newCount = --referenceCount;

        if (newCount == 0)
            delete static_cast<Derived*> (this);

        return newCount;
    }

    int getReferenceCount() const noexcept override { return referenceCount.load(); }

    std::atomic<int> referenceCount { 1 };
};

/// A text object.
struct String : public Object
{
    virtual const char* begin() const noexcept = 0;
    virtual const char* end() const noexcept = 0;
    virtual ~String() = default;

    std::string_view view() const noexcept { return { begin(), static_cast<size_t> (end() - begin()) }; }
};

/// Makes a new text object holding a copy of the text, with one reference for the caller.
String* createRawString (std::string text);

/// Owning smart pointer for interface objects.
/// `Ptr (p)` adds a reference of its own; `Ptr::adopt (p)` takes over the reference the caller holds.
template <typename Type>
class Ptr
{
public:
    Ptr() noexcept = default;
    Ptr (std::nullptr_t) noexcept {}
    explicit Ptr (Type* p) noexcept : object (p) { if (object) object->addRef(); }

    static Ptr adopt (Type* p) noexcept { Ptr result; result.object = p; return result; }

    Ptr (const Ptr& other) noexcept : Ptr (other.object) {}
    Ptr (Ptr&& other) noexcept : object (std::exchange (other.object, nullptr)) {}
    Ptr& operator= (const Ptr& other) noexcept { Ptr (other).swap (*this); return *this; }
    Ptr& operator= (Ptr&& other) noexcept { Ptr (std::move (other)).swap (*this); return *this; }
    Ptr& operator= (std::nullptr_t) noexcept { reset(); return *this; }
    ~Ptr() { reset(); }

    void reset() noexcept { if (auto* p = std::exchange (object, nullptr)) p->release(); }
    void swap (Ptr& other) noexcept { std::swap (object, other.object); }

    /// Hands the reference to the caller and empties this pointer.
    Type* detach() noexcept { return std::exchange (object, nullptr); }

    Type* get() const noexcept { return object; }
    Type* operator->() const noexcept { return object; }
    Type& operator*() const noexcept { return *object; }
    explicit operator bool() const noexcept { return object != nullptr; }
    bool operator== (const Ptr& other) const noexcept { return object == other.object; }

private:
    Type* object = nullptr;
};

/// Takes over a text object returned with a reference and copies its text; null gives an empty text.
std::string takeString (String* text);

} // namespace choc::com
