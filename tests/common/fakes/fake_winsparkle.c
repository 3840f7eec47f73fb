/* A stand-in for the update framework's library: records every call in order, as one line
 * each, for the updater tests to read through fake_winsparkle_calls(). Built in three forms:
 * complete, without win_sparkle_set_lang (FAKE_NO_SET_LANG), and refusing every key
 * (FAKE_REFUSE_KEY). fake_winsparkle_request_shutdown() plays the framework's "update ready". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* Each win_sparkle_ function turns its name and arguments into one line and appends it to a shared
   static buffer. The two callback setters also keep the pointer they are given, and the
   fake_winsparkle_ functions later call through it. Nothing here locks, so calls from several
   threads at once would race on the buffer. */
static char calls[8192];
static int (*can_shutdown)(void);
static void (*shutdown_request)(void);

/* Finds the end by strlen, so an emptied buffer starts over: "win_sparkle_init" fills 16
   characters plus a newline, and the next line begins at offset 17. Once the buffer is full,
   snprintf cuts the text short and later calls leave no trace. */
static void record(const char* line) {
  size_t used = strlen(calls);
  snprintf(calls + used, sizeof calls - used, "%s\n", line);
}

static void record_text(const char* name, const char* text) {
  char line[1024];
  snprintf(line, sizeof line, "%s %s", name, text);
  record(line);
}

/* b and c may be NULL and are then left out, but a is always printed. */
static void record_wide(const char* name, const wchar_t* a, const wchar_t* b, const wchar_t* c) {
  char line[1024];
  int n = snprintf(line, sizeof line, "%s %ls", name, a);
  if (b) n += snprintf(line + n, sizeof line - (size_t)n, " %ls", b);
  if (c) snprintf(line + n, sizeof line - (size_t)n, " %ls", c);
  record(line);
}

/* Returns the live buffer, not a copy, so later calls and a reset change what the caller sees. */
const char* fake_winsparkle_calls(void) { return calls; }
/* Clears the log only; registered callbacks stay in place. */
void fake_winsparkle_reset(void) { calls[0] = '\0'; }
/* -1 means no callback is registered; otherwise its own answer comes back unchanged. */
int fake_winsparkle_can_shutdown(void) { return can_shutdown ? can_shutdown() : -1; }
void fake_winsparkle_request_shutdown(void) {
  if (shutdown_request) shutdown_request();
}

void win_sparkle_set_appcast_url(const char* url) { record_text("win_sparkle_set_appcast_url", url); }

int win_sparkle_set_eddsa_public_key(const char* key) {
  /* Recorded before the answer, so a refused key still shows in the log. */
  record_text("win_sparkle_set_eddsa_public_key", key);
#ifdef FAKE_REFUSE_KEY
  return 0;
#else
  return 1;
#endif
}

void win_sparkle_set_app_details(const wchar_t* company, const wchar_t* app, const wchar_t* version) {
  record_wide("win_sparkle_set_app_details", company, app, version);
}
void win_sparkle_set_app_build_version(const wchar_t* build) {
  record_wide("win_sparkle_set_app_build_version", build, NULL, NULL);
}
void win_sparkle_set_update_check_interval(int seconds) {
  char line[128];
  snprintf(line, sizeof line, "win_sparkle_set_update_check_interval %d", seconds);
  record(line);
}
void win_sparkle_set_can_shutdown_callback(int (*callback)(void)) {
  can_shutdown = callback;
  record("win_sparkle_set_can_shutdown_callback");
}
void win_sparkle_set_shutdown_request_callback(void (*callback)(void)) {
  shutdown_request = callback;
  record("win_sparkle_set_shutdown_request_callback");
}
void win_sparkle_set_automatic_check_for_updates(int on) {
  char line[128];
  snprintf(line, sizeof line, "win_sparkle_set_automatic_check_for_updates %d", on);
  record(line);
}
#ifndef FAKE_NO_SET_LANG
void win_sparkle_set_lang(const char* lang) { record_text("win_sparkle_set_lang", lang); }
#endif
void win_sparkle_init(void) { record("win_sparkle_init"); }
void win_sparkle_cleanup(void) { record("win_sparkle_cleanup"); }
void win_sparkle_check_update_with_ui(void) { record("win_sparkle_check_update_with_ui"); }
