// Everything the commands share, in one include for a command file: the
// core's errors, numbers as users type them, names as messages show them, a
// stream's bytes in memory, the console, inputs and outputs. Each has its own
// header (include that one where only it is needed, as the core's own files
// do); this one only gathers them.
#pragma once

#include "quorvane/errors.h"
#include "quorvane/inputs.h"
#include "quorvane/messages.h"
#include "quorvane/names.h"
#include "quorvane/numbers.h"
#include "quorvane/offset_text.h"
#include "quorvane/outputs.h"
#include "quorvane/stream_bytes.h"
