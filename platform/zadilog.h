// What the stand-in for libzadilog.so offers beyond platform/log.h. For tests only: a phone's own
// library does not have it.
#pragma once

using ZadilogSink = void (*)(int priority, const char* tag, const char* text);

// Hands every line to `sink`, on the thread that logs it. Null restores the normal output.
extern "C" [[gnu::visibility("default")]] void zadilog_set_sink(ZadilogSink sink);
