/// Everything that a module or a host may use. C gets the functions and records, C++ the classes
/// too.
#pragma once

#include <velmora/console.h>
#include <velmora/date_time.h>
#include <velmora/log.h>
#include <velmora/master.h>
#include <velmora/mib.h>
#include <velmora/module.h>
#include <velmora/netif.h>
#include <velmora/notify.h>
#include <velmora/protocol_dir.h>
#include <velmora/timer.h>
#include <velmora/values.h>

#ifdef __cplusplus
#include <velmora/master_agent.h>
#include <velmora/snmp/stats.h>
#include <velmora/traps.h>
#include <velmora/unix_file.h>
#include <velmora/user_store.h>
#include <velmora/vacm.h>
#endif
