// Everything the commands share, in one include: the core's errors, numbers
// as users type them, names as messages show them, a stream's bytes in
// memory, the console, inputs and outputs. Each has its own header, which
// is what a file includes for what it uses; this one only gathers them for
// the commands not yet written as a command line and a job (build, insert).
#pragma once

#include "quorvane/errors.h"
#include "quorvane/inputs.h"
#include "quorvane/messages.h"
#include "quorvane/names.h"
#include "quorvane/numbers.h"
#include "quorvane/offset_text.h"
#include "quorvane/outputs.h"
#include "quorvane/stream_bytes.h"
