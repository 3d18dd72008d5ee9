#pragma once
#include <memory>

// Internal to platform/ui: owns one reference to a toolkit object (any GObject) and drops
// it when it goes. The header names no toolkit type, so any source file of the layer can
// hold one; the object must have been referenced (or sunk) by whoever fills the pointer.
struct GObjectUnref
{
    void operator()(void* object) const noexcept;
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
