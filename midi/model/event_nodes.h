#pragma once

// Every event node kind, for code that handles them all (readers, writers,
// delegates).
#include "midi/model/channel_voice_events.h"
#include "midi/model/event_node.h"
#include "midi/model/meta_events.h"
#include "midi/model/structured_meta_events.h"
#include "midi/model/system_events.h"
#include "midi/model/user_events.h"
