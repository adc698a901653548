#pragma once
// The driver's process-wide locks that belong to the rendering engine and the
// exported API together: one object each for the whole process, shared by
// every exported call, every context and every render thread.
//
// Lock order (outermost first):
//   contextLifecycleMutex  alcCreateContext, alcDestroyContext;
//   apiMutex               every exported call that touches driver state;
//   a context's parameterMutex (quorl/context.h);
//   configurationMutex     (vell3core/config_store.h, where it lives because
//                          the configuration store takes it);
//   the registry log's own mutex, then slib::registryStoreMutex.
// A context's contextMutex, the foldback manager's mutex and the decoder
// stage's mutex are each taken alone.
//
// The render thread takes apiMutex once per block, only to snapshot the
// buffer references and to enter the parameter-block mutex; it never takes
// it during its set-up. So alcDestroyContext releases apiMutex (keeping
// contextLifecycleMutex) before it joins the render thread.
//
// Both mutexes are recursive (slib::Mutex), built on first use and never
// destroyed, so threads that outlive main may still take them.

#include "slib/mutex.h"

namespace quorl {

// Serialises context creation and destruction.
slib::Mutex& contextLifecycleMutex();

// Held by every exported AL, ALC and EFX call for its whole run, and briefly
// by each render thread at the top of every block.
slib::Mutex& apiMutex();

}  // namespace quorl
