/// The entry points that make a shared library a module. The module defines them; these
/// declarations give them C linkage and export them.
#pragma once

#include <stdio.h>

#include <velmora/export.h>
#include <velmora/master.h>

KW_BEGIN_C

/// Required. The module's record, which it keeps, or null. Also called on a library that is only
/// being tested and is never started.
KW_API KW_SUBAGENTINFO_T* KWSubAgentInfo(void);

/// Required. Starts the module, with the MIB lock held; what it registers belongs to the module.
/// After a result of 0 the library is closed without a call of the other entries.
KW_API int KWSubAgentInit(int id);

/// Optional. Tells a started module that it is about to be unloaded, possibly more than once. It
/// runs under whatever lock its caller holds: none at the end of a boot cycle.
KW_API void KWSubAgentStop(void);

/// Required. The last call before the library is closed, with the MIB lock held. No thread of the
/// module may outlive it.
KW_API void KWSubAgentClose(void);

/// Optional. Writes the console lines that restore the module's state, with the MIB lock held.
/// `reserved` is 0.
KW_API void KWSubAgentSave(int reserved, FILE* script);

KW_END_C
