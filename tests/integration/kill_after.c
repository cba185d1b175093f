// Preloaded into velmorad, stops the world at the steps of its saves.
//
//   VELMORA_KILL_AFTER="ARM PREFIXES COUNT"
//
// kills it right after the COUNTth rename or link onto a file whose name begins with one of the
// comma-separated PREFIXES, counted from the first rename onto ARM.
//
//   VELMORA_STEPS="DIRECTORY CONTROL"
//
// makes each create, write, sync, rename and unlink of a file in DIRECTORY, and each sync of
// DIRECTORY itself, a step. Before each, the file CONTROL says what to do:
//
//   copy ARM ASIDE   copies DIRECTORY to ASIDE/N before the Nth step
//   fail ARM N       fails the Nth step with ENOSPC, as a full disk would, and then writes
//                    "failed" into CONTROL
//
// counted from the first rename onto ARM ("-": from the moment that CONTROL says so). The count
// begins again whenever CONTROL changes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define EXPORTED __attribute__((visibility("default")))

typedef int (*TWO_PATHS_T)(const char*, const char*);
typedef int (*OPEN_T)(const char*, int, ...);
typedef ssize_t (*WRITE_T)(int, const void*, size_t);
typedef int (*FD_T)(int);
typedef int (*PATH_T)(const char*);

// ISO C has no cast from an object pointer to a function pointer, but the bytes are the same.
#define NEXT(TYPE, SYMBOL)                   \
  static TYPE Next_##SYMBOL(void) {          \
    void* found = dlsym(RTLD_NEXT, #SYMBOL); \
    TYPE next = NULL;                        \
    memcpy(&next, &found, sizeof next);      \
    return next;                             \
  }
NEXT(TWO_PATHS_T, rename)
NEXT(TWO_PATHS_T, link)
NEXT(OPEN_T, open)
NEXT(OPEN_T, open64)
NEXT(WRITE_T, write)
NEXT(FD_T, fsync)
NEXT(PATH_T, unlink)

// Kills

static atomic_int armed;
static atomic_int counted;

static int HasPrefix(const char* name, const char* prefixes) {
  for (const char* prefix = prefixes; *prefix != '\0';) {
    const size_t length = strcspn(prefix, ",");
    if (length > 0 && strncmp(name, prefix, length) == 0) return 1;
    prefix += length + (prefix[length] == ',');
  }
  return 0;
}

static const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

static void NoteForKill(const char* to) {
  char arm[256];
  char prefixes[256];
  int count = 0;
  const char* given = getenv("VELMORA_KILL_AFTER");
  if (given == NULL || sscanf(given, "%255s %255s %d", arm, prefixes, &count) != 3) return;
  const char* name = BaseName(to);
  if (strcmp(name, arm) == 0) {
    atomic_store(&armed, 1);
  } else if (atomic_load(&armed) && HasPrefix(name, prefixes) &&
             atomic_fetch_add(&counted, 1) + 1 == count) {
    raise(SIGKILL);
  }
}

// Steps

static pthread_mutex_t steps_lock = PTHREAD_MUTEX_INITIALIZER;
static char control_seen[512];
static int steps_armed;
static int steps_taken;

static int ReadWhole(const char* path, char* text, size_t room) {
  const int fd = Next_open()(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = read(fd, text, room - 1);
  close(fd);
  text[got > 0 ? got : 0] = '\0';
  return got >= 0;
}

static void WriteWhole(const char* path, const char* text) {
  const int fd = Next_open()(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return;
  if (Next_write()(fd, text, strlen(text)) < 0) perror("kill_after");
  close(fd);
}

// The directory itself, or a file in it. The console's stash, a directory in it, keeps its own.
static int InDirectory(const char* path, const char* directory) {
  const size_t length = strlen(directory);
  if (strncmp(path, directory, length) != 0) return 0;
  if (path[length] == '\0') return 1;
  struct stat status;
  return path[length] == '/' && strchr(path + length + 1, '/') == NULL &&
         !(lstat(path, &status) == 0 && S_ISDIR(status.st_mode));
}

static void CopyAside(const char* directory, const char* aside, int step) {
  char target[PATH_MAX + 16];
  snprintf(target, sizeof target, "%s/%d", aside, step);
  char* const argv[] = {"cp", "-a", (char*)directory, target, NULL};
  char* const envp[] = {"PATH=/usr/bin:/bin", NULL};
  pid_t child = 0;
  int status = 0;
  if (posix_spawnp(&child, "cp", NULL, NULL, argv, envp) != 0 ||
      waitpid(child, &status, 0) != child || status != 0) {
    fprintf(stderr, "kill_after: cannot copy %s to %s\n", directory, target);
  }
}

// What VELMORA_STEPS gives; false when it is not set.
static int StepsGiven(char* directory, char* control) {
  const char* given = getenv("VELMORA_STEPS");
  return given != NULL && sscanf(given, "%4095s %4095s", directory, control) == 2;
}

// Takes CONTROL in, and begins the count again when it has changed. Nothing when it says nothing.
static int ReadControl(const char* control, char* action, char* arm, char* what) {
  char text[512];
  if (!ReadWhole(control, text, sizeof text) ||
      sscanf(text, "%15s %255s %4095s", action, arm, what) != 3) {
    return 0;
  }
  if (strcmp(text, control_seen) != 0) {
    snprintf(control_seen, sizeof control_seen, "%s", text);
    steps_armed = strcmp(arm, "-") == 0;
    steps_taken = 0;
  }
  return 1;
}

// Whether the step on `path` may be taken.
static int Step(const char* path) {
  char directory[PATH_MAX];
  char control[PATH_MAX];
  if (!StepsGiven(directory, control) || !InDirectory(path, directory)) return 1;
  int allowed = 1;
  char action[16];
  char arm[256];
  char what[PATH_MAX];
  pthread_mutex_lock(&steps_lock);
  if (ReadControl(control, action, arm, what) && steps_armed) {
    ++steps_taken;
    if (strcmp(action, "copy") == 0) CopyAside(directory, what, steps_taken);
    if (strcmp(action, "fail") == 0 && steps_taken == atoi(what)) {
      WriteWhole(control, "failed\n");
      allowed = 0;
    }
  }
  pthread_mutex_unlock(&steps_lock);
  if (!allowed) errno = ENOSPC;
  return allowed;
}

// Counts the steps from the one after this rename, when it leads to ARM.
static void Arm(const char* renamed) {
  char directory[PATH_MAX];
  char control[PATH_MAX];
  if (!StepsGiven(directory, control)) return;
  char action[16];
  char arm[256];
  char what[PATH_MAX];
  pthread_mutex_lock(&steps_lock);
  if (ReadControl(control, action, arm, what) && strcmp(BaseName(renamed), arm) == 0) {
    steps_armed = 1;
  }
  pthread_mutex_unlock(&steps_lock);
}

static int FdStep(int fd) {
  if (getenv("VELMORA_STEPS") == NULL) return 1;
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return 1;
  path[length] = '\0';
  return Step(path);
}

static int RenameLike(TWO_PATHS_T next, const char* from, const char* to) {
  if (!Step(to)) return -1;
  const int result = next(from, to);
  if (result == 0) {
    NoteForKill(to);
    Arm(to);
  }
  return result;
}

EXPORTED int rename(const char* from, const char* to) {
  return RenameLike(Next_rename(), from, to);
}
EXPORTED int link(const char* from, const char* to) { return RenameLike(Next_link(), from, to); }

static int OpenLike(OPEN_T next, const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0 && !Step(path)) return -1;
  return next(path, flags, mode);
}

static int TakesMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

EXPORTED int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = TakesMode(flags) ? (mode_t)va_arg(arguments, int) : 0;
  va_end(arguments);
  return OpenLike(Next_open(), path, flags, mode);
}

EXPORTED int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = TakesMode(flags) ? (mode_t)va_arg(arguments, int) : 0;
  va_end(arguments);
  return OpenLike(Next_open64(), path, flags, mode);
}

EXPORTED ssize_t write(int fd, const void* bytes, size_t size) {
  if (!FdStep(fd)) return -1;
  return Next_write()(fd, bytes, size);
}

EXPORTED int fsync(int fd) {
  if (!FdStep(fd)) return -1;
  return Next_fsync()(fd);
}

EXPORTED int unlink(const char* path) {
  if (!Step(path)) return -1;
  return Next_unlink()(path);
}
