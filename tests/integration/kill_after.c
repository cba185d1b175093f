// Preloaded into velmorad, kills it at a chosen step of a save: right after the COUNTth rename or
// link onto a file whose name begins with PREFIX, counted from the first rename onto ARM.
//
//   VELMORA_KILL_AFTER="ARM PREFIX COUNT"
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*TWO_PATHS_T)(const char*, const char*);

static atomic_int armed;
static atomic_int counted;

static void Note(const char* to) {
  char arm[256];
  char prefix[256];
  int count = 0;
  const char* given = getenv("VELMORA_KILL_AFTER");
  if (given == NULL || sscanf(given, "%255s %255s %d", arm, prefix, &count) != 3) return;
  const char* slash = strrchr(to, '/');
  const char* name = slash != NULL ? slash + 1 : to;
  if (strcmp(name, arm) == 0) {
    atomic_store(&armed, 1);
  } else if (atomic_load(&armed) && strncmp(name, prefix, strlen(prefix)) == 0 &&
             atomic_fetch_add(&counted, 1) + 1 == count) {
    raise(SIGKILL);
  }
}

static int Call(const char* symbol, const char* from, const char* to) {
  // ISO C has no cast from an object pointer to a function pointer, but the bytes are the same.
  void* found = dlsym(RTLD_NEXT, symbol);
  TWO_PATHS_T next = NULL;
  memcpy(&next, &found, sizeof next);
  const int result = next(from, to);
  if (result == 0) Note(to);
  return result;
}

#define EXPORTED __attribute__((visibility("default")))

EXPORTED int rename(const char* from, const char* to) { return Call("rename", from, to); }
EXPORTED int link(const char* from, const char* to) { return Call("link", from, to); }
