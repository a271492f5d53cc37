/* Preloaded into the program under test (LD_PRELOAD) to make chosen calls
 * fail on the files it works on. Configured by TALVO_FAULT, a comma-separated
 * list of CALL=RESULT entries, for example
 *
 *   TALVO_FAULT=open=EACCES
 *   TALVO_FAULT=pwrite=short,fsync=EIO
 *   TALVO_FAULT=pwrite=EINTR@1        (only the first matching call)
 *   TALVO_FAULT=open_program=ENOENT   (the records program "talvo.exe")
 *
 * CALL is open, create (opens with O_CREAT only), read, pread, write, pwrite,
 * fsync, fdatasync, close, lock (fcntl requests that take a lock of the
 * fcntl kind), flock (flock requests that take one), execve or
 * sigaltstack. Without a suffix the fault applies to
 * "TALVO.CFG": opens whose path ends in that name, and the other calls on
 * descriptors such an open returned. With the suffix "_program" it applies
 * to "talvo.exe" instead. execve without a suffix fails every call; with it,
 * only the start of a file named "talvo.exe". sigaltstack (the alternate
 * signal stack) fails every call that sets a stack.
 *
 * RESULT is an errno name (EIO) or number: the call sets errno and returns
 * -1 without being made, except close, which still releases the descriptor
 * as Linux does. For read, pread, write and pwrite, "short" passes on half
 * of the count (at least one byte) and "zero" returns 0 without a transfer;
 * "overflow" uses up the stack instead, as a runaway recursion would, until
 * the process meets the end of its stack (SIGSEGV).
 * For execve, "SIGn" (SIG15) raises signal n in the process just before the
 * start is made, as if it came from outside at that moment; the start then
 * goes on as usual.
 * "@K" after the result limits the fault to the K-th matching call. A call
 * may be named more than once, each time with another K (and once without,
 * for the calls no K names): pwrite=short@1,pwrite=ENOSPC@2 passes on half
 * of the first write and fails the second.
 *
 * locks=one makes "TALVO.CFG" behave as on a file system that keeps both
 * kinds of lock as one lock with an owner for each kind: while the
 * process holds a lock of one kind on a descriptor, its request for the
 * other kind there is refused as a conflict (EAGAIN, EWOULDBLOCK).
 *
 * Inside a process whose executable is named "talvo.exe" the library does
 * nothing: the records program inherits the environment, and with it
 * LD_PRELOAD, but is not the program under test.
 *
 * A malformed TALVO_FAULT ends the process with status 125 and a message on
 * standard error, so a test cannot pass with a fault that never applied. */

/* The fortified headers define open() themselves. */
#undef _FORTIFY_SOURCE
/* Both families, open and open64, pwrite and pwrite64, are defined here
 * under their own names: the large-file settings would give the plain ones
 * the 64-bit names. */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#define _GNU_SOURCE
#include <alloca.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum Call {
  kOpen,
  kCreate,
  kRead,
  kPread,
  kWrite,
  kPwrite,
  kFsync,
  kFdatasync,
  kClose,
  kLock,
  kFlock,
  kLocks,
  kExecve,
  kSigaltstack,
  kCallCount
};
enum Target { kConfigFile, kProgramFile, kTargetCount };
enum Action { kNone, kFail, kShort, kZero, kOverflow, kRaise, kOneLock };
/* The kinds of lock a tracked descriptor holds, for locks=one. */
enum { kFcntlKind = 1, kFlockKind = 2 };

struct Fault {
  enum Action action;
  int error;    /* errno for kFail, the signal for kRaise */
  unsigned nth; /* 0: every matching call no other fault takes; K: only the K-th */
};

enum { kMaxFaultsPerCall = 4 };

/* The faults set for one call on one target. */
struct CallFaults {
  struct Fault fault[kMaxFaultsPerCall];
  unsigned count;
  unsigned seen; /* matching calls so far */
};

/* A descriptor opened on one of the target files; the device and inode
 * catch a number reused after a close that did not pass through here. */
struct Tracked {
  int fd;
  enum Target target;
  dev_t device;
  ino_t inode;
  int lockKinds;
};

enum { kMaxTracked = 64, kMaxSetting = 1024 };

static const char *const kCallNames[kCallCount] = {
    "open",      "create", "read", "pread", "write", "pwrite", "fsync",
    "fdatasync", "close",  "lock", "flock", "locks", "execve", "sigaltstack"};
static const char *const kTargetNames[kTargetCount] = {"TALVO.CFG", "talvo.exe"};

struct ErrnoName {
  const char *name;
  int value;
};
static const struct ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},         {"ENOENT", ENOENT},
    {"EINTR", EINTR},         {"EIO", EIO},
    {"ENXIO", ENXIO},         {"E2BIG", E2BIG},
    {"ENOEXEC", ENOEXEC},     {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},       {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},       {"EFAULT", EFAULT},
    {"EBUSY", EBUSY},         {"EEXIST", EEXIST},
    {"EXDEV", EXDEV},         {"ENODEV", ENODEV},
    {"ENOTDIR", ENOTDIR},     {"EISDIR", EISDIR},
    {"EINVAL", EINVAL},       {"ENFILE", ENFILE},
    {"EMFILE", EMFILE},       {"ETXTBSY", ETXTBSY},
    {"EFBIG", EFBIG},         {"ENOSPC", ENOSPC},
    {"ESPIPE", ESPIPE},       {"EROFS", EROFS},
    {"ELOOP", ELOOP},         {"ENAMETOOLONG", ENAMETOOLONG},
    {"EDQUOT", EDQUOT},       {"ENOMEDIUM", ENOMEDIUM},
    {"EOVERFLOW", EOVERFLOW}, {"ENOTSUP", ENOTSUP},
    {"ESTALE", ESTALE},       {"ENOSYS", ENOSYS},
    {"ENOLCK", ENOLCK},       {"EOPNOTSUPP", EOPNOTSUPP},
};

static int initialized;
static int active;
static struct CallFaults faults[kTargetCount][kCallCount];
static struct Tracked tracked[kMaxTracked];

static void say(const char *text) {
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= (size_t)n;
  }
}

static void refuseSetting(const char *entry) {
  say("fault_inject: cannot understand TALVO_FAULT entry \"");
  say(entry);
  say("\"\n");
  _exit(125);
}

static const char *baseName(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

static int parseNumber(const char *text, unsigned *value) {
  char *end = NULL;
  unsigned long parsed;
  if (*text < '0' || *text > '9') return 0;
  errno = 0;
  parsed = strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed > UINT_MAX) return 0;
  *value = (unsigned)parsed;
  return 1;
}

static int parseResult(char *text, struct Fault *fault) {
  char *at = strchr(text, '@');
  size_t i;
  unsigned number;
  if (at != NULL) {
    *at = '\0';
    if (!parseNumber(at + 1, &fault->nth) || fault->nth == 0) return 0;
  }
  if (strcmp(text, "short") == 0) {
    fault->action = kShort;
    return 1;
  }
  if (strcmp(text, "zero") == 0) {
    fault->action = kZero;
    return 1;
  }
  if (strcmp(text, "overflow") == 0) {
    fault->action = kOverflow;
    return 1;
  }
  if (strncmp(text, "SIG", 3) == 0) {
    if (!parseNumber(text + 3, &number) || number == 0 || number >= NSIG) return 0;
    fault->action = kRaise;
    fault->error = (int)number;
    return 1;
  }
  if (strcmp(text, "one") == 0) {
    fault->action = kOneLock;
    return 1;
  }
  fault->action = kFail;
  for (i = 0; i < sizeof kErrnoNames / sizeof kErrnoNames[0]; ++i) {
    if (strcmp(text, kErrnoNames[i].name) == 0) {
      fault->error = kErrnoNames[i].value;
      return 1;
    }
  }
  if (!parseNumber(text, &number) || number == 0 || number > INT_MAX) return 0;
  fault->error = (int)number;
  return 1;
}

static void parseEntry(char *entry) {
  static const char kProgramSuffix[] = "_program";
  char original[kMaxSetting];
  char *equals = strchr(entry, '=');
  size_t nameLength;
  enum Target target = kConfigFile;
  int call;
  struct Fault fault = {kNone, 0, 0};
  struct CallFaults *set;
  unsigned i;

  strcpy(original, entry);
  if (equals == NULL) refuseSetting(original);
  *equals = '\0';
  nameLength = strlen(entry);
  if (nameLength > sizeof kProgramSuffix - 1 &&
      strcmp(entry + nameLength - (sizeof kProgramSuffix - 1), kProgramSuffix) == 0) {
    target = kProgramFile;
    entry[nameLength - (sizeof kProgramSuffix - 1)] = '\0';
  }
  for (call = 0; call < kCallCount; ++call) {
    if (strcmp(entry, kCallNames[call]) == 0) break;
  }
  if (call == kCallCount || !parseResult(equals + 1, &fault)) refuseSetting(original);
  if ((fault.action == kShort || fault.action == kZero || fault.action == kOverflow) &&
      call != kRead && call != kPread && call != kWrite && call != kPwrite) {
    refuseSetting(original);
  }
  if (fault.action == kRaise && call != kExecve) refuseSetting(original);
  if ((fault.action == kOneLock) != (call == kLocks)) refuseSetting(original);
  set = &faults[target][call];
  /* Two faults for the same calls could not both apply. */
  for (i = 0; i < set->count; ++i) {
    if (set->fault[i].nth == fault.nth) refuseSetting(original);
  }
  if (set->count == kMaxFaultsPerCall) refuseSetting(original);
  set->fault[set->count++] = fault;
}

static int isRecordsProgram(void) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 0;
  self[n] = '\0';
  return strcmp(baseName(self), kTargetNames[kProgramFile]) == 0;
}

static void setUp(void) {
  static char setting[kMaxSetting];
  const char *text;
  char *saved = NULL;
  char *entry;
  int i;
  if (initialized) return;
  initialized = 1;
  for (i = 0; i < kMaxTracked; ++i) tracked[i].fd = -1;
  text = getenv("TALVO_FAULT");
  if (text == NULL || *text == '\0' || isRecordsProgram()) return;
  if (strlen(text) >= sizeof setting) refuseSetting(text);
  strcpy(setting, text);
  for (entry = strtok_r(setting, ",", &saved); entry != NULL; entry = strtok_r(NULL, ",", &saved)) {
    parseEntry(entry);
  }
  active = 1;
}

__attribute__((constructor)) static void setUpAtLoad(void) { setUp(); }

/* The libc function this library stands in front of. */
static void *nextSymbol(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  if (symbol == NULL) {
    say("fault_inject: no next definition of ");
    say(name);
    say("\n");
    _exit(125);
  }
  return symbol;
}

static int targetOfPath(const char *path) {
  int target;
  if (path == NULL) return -1;
  for (target = 0; target < kTargetCount; ++target) {
    if (strcmp(baseName(path), kTargetNames[target]) == 0) return target;
  }
  return -1;
}

static void forget(int fd) {
  int i;
  for (i = 0; i < kMaxTracked; ++i) {
    if (tracked[i].fd == fd) tracked[i].fd = -1;
  }
}

static int targetOfDescriptor(int fd) {
  int i;
  struct stat now;
  if (!active || fd < 0) return -1;
  for (i = 0; i < kMaxTracked; ++i) {
    if (tracked[i].fd != fd) continue;
    if (fstat(fd, &now) != 0 || now.st_dev != tracked[i].device || now.st_ino != tracked[i].inode) {
      tracked[i].fd = -1;
      return -1;
    }
    return (int)tracked[i].target;
  }
  return -1;
}

/* The fault for this call on this target, when this call is one it hits. */
static const struct Fault *faultDue(int target, enum Call call) {
  struct CallFaults *set;
  const struct Fault *every = NULL;
  unsigned i;
  if (!active || target < 0) return NULL;
  set = &faults[target][call];
  if (set->count == 0) return NULL;
  ++set->seen;
  for (i = 0; i < set->count; ++i) {
    if (set->fault[i].nth == set->seen) return &set->fault[i];
    if (set->fault[i].nth == 0) every = &set->fault[i];
  }
  return every;
}

static int failWith(int error) {
  errno = error;
  return -1;
}

static int openRefused(const char *path, int flags) {
  const struct Fault *fault;
  int target;
  setUp();
  target = active ? targetOfPath(path) : -1;
  if (target < 0) return 0;
  if ((flags & O_CREAT) != 0 && (fault = faultDue(target, kCreate)) != NULL) {
    errno = fault->error;
    return 1;
  }
  if ((fault = faultDue(target, kOpen)) != NULL) {
    errno = fault->error;
    return 1;
  }
  return 0;
}

static int opened(const char *path, int fd) {
  int saved = errno;
  int target;
  int i;
  struct stat info;
  if (!active || fd < 0) return fd;
  forget(fd);
  target = targetOfPath(path);
  if (target >= 0 && fstat(fd, &info) == 0) {
    for (i = 0; i < kMaxTracked; ++i) {
      if (tracked[i].fd < 0) {
        tracked[i].fd = fd;
        tracked[i].target = (enum Target)target;
        tracked[i].device = info.st_dev;
        tracked[i].inode = info.st_ino;
        tracked[i].lockKinds = 0;
        break;
      }
    }
  }
  errno = saved;
  return fd;
}

static int needsMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

typedef int (*OpenFunction)(const char *, int, ...);
typedef int (*OpenAtFunction)(int, const char *, int, ...);
typedef int (*OpenCheckedFunction)(const char *, int);
typedef int (*OpenAtCheckedFunction)(int, const char *, int);
typedef ssize_t (*TransferFunction)(int, void *, size_t);
typedef ssize_t (*WriteFunction)(int, const void *, size_t);
typedef ssize_t (*PreadFunction)(int, void *, size_t, off_t);
typedef ssize_t (*PwriteFunction)(int, const void *, size_t, off_t);
typedef ssize_t (*Pread64Function)(int, void *, size_t, off64_t);
typedef ssize_t (*Pwrite64Function)(int, const void *, size_t, off64_t);
typedef int (*DescriptorFunction)(int);
typedef int (*FcntlFunction)(int, int, ...);
typedef int (*FlockFunction)(int, int);
typedef int (*ExecveFunction)(const char *, char *const[], char *const[]);
typedef int (*SigaltstackFunction)(const stack_t *, stack_t *);

/* dlsym gives an object pointer; the union turns it into a function pointer
 * without the cast ISO C leaves undefined. */
union Next {
  void *object;
  OpenFunction open;
  OpenAtFunction openAt;
  OpenCheckedFunction openChecked;
  OpenAtCheckedFunction openAtChecked;
  TransferFunction read;
  WriteFunction write;
  PreadFunction pread;
  PwriteFunction pwrite;
  Pread64Function pread64;
  Pwrite64Function pwrite64;
  DescriptorFunction descriptor;
  FcntlFunction fcntl;
  FlockFunction flock;
  ExecveFunction execve;
  SigaltstackFunction sigaltstack;
};

static union Next resolve(union Next *slot, const char *name) {
  if (slot->object == NULL) slot->object = nextSymbol(name);
  return *slot;
}

static int openWith(OpenFunction real, const char *path, int flags, mode_t mode) {
  if (openRefused(path, flags)) return -1;
  return opened(path, needsMode(flags) ? real(path, flags, mode) : real(path, flags));
}

static int openAtWith(OpenAtFunction real, int dirfd, const char *path, int flags, mode_t mode) {
  if (openRefused(path, flags)) return -1;
  return opened(path, needsMode(flags) ? real(dirfd, path, flags, mode) : real(dirfd, path, flags));
}

static mode_t modeArgument(int flags, va_list arguments) {
  return needsMode(flags) ? va_arg(arguments, mode_t) : 0;
}

int open(const char *path, int flags, ...) {
  va_list arguments;
  mode_t mode;
  static union Next next;
  va_start(arguments, flags);
  mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openWith(resolve(&next, "open").open, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list arguments;
  mode_t mode;
  static union Next next;
  va_start(arguments, flags);
  mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openWith(resolve(&next, "open64").open, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list arguments;
  mode_t mode;
  static union Next next;
  va_start(arguments, flags);
  mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openAtWith(resolve(&next, "openat").openAt, dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  va_list arguments;
  mode_t mode;
  static union Next next;
  va_start(arguments, flags);
  mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openAtWith(resolve(&next, "openat64").openAt, dirfd, path, flags, mode);
}

/* The checked forms that _FORTIFY_SOURCE calls when no mode is passed. */
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dirfd, const char *path, int flags);
int __openat64_2(int dirfd, const char *path, int flags);

int __open_2(const char *path, int flags) {
  static union Next next;
  if (openRefused(path, flags)) return -1;
  return opened(path, resolve(&next, "__open_2").openChecked(path, flags));
}

int __open64_2(const char *path, int flags) {
  static union Next next;
  if (openRefused(path, flags)) return -1;
  return opened(path, resolve(&next, "__open64_2").openChecked(path, flags));
}

int __openat_2(int dirfd, const char *path, int flags) {
  static union Next next;
  if (openRefused(path, flags)) return -1;
  return opened(path, resolve(&next, "__openat_2").openAtChecked(dirfd, path, flags));
}

int __openat64_2(int dirfd, const char *path, int flags) {
  static union Next next;
  if (openRefused(path, flags)) return -1;
  return opened(path, resolve(&next, "__openat64_2").openAtChecked(dirfd, path, flags));
}

int creat(const char *path, mode_t mode) { return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode); }

int creat64(const char *path, mode_t mode) {
  return open64(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

/* A page more of the stack each time round, written so that it is really
 * taken, until the guard below the stack stops the process. */
static void exhaustStack(void) {
  for (;;) {
    volatile char *page = alloca(4096);
    page[0] = 1;
  }
}

/* How much of `count` a transfer call may move: -1 to fail (errno set),
 * 0 to return 0 at once, otherwise the count to pass on. */
static ssize_t allowedCount(int fd, enum Call call, size_t count, size_t *allowed) {
  const struct Fault *fault;
  setUp();
  *allowed = count;
  fault = faultDue(targetOfDescriptor(fd), call);
  if (fault == NULL) return 1;
  switch (fault->action) {
    case kFail:
      return failWith(fault->error);
    case kZero:
      return 0;
    case kShort:
      *allowed = count > 1 ? count / 2 : count;
      return 1;
    case kOverflow:
      exhaustStack();
      break;
    case kNone:
    case kRaise: /* execve only: refused for transfers at the setting */
    case kOneLock:
      break;
  }
  return 1;
}

ssize_t read(int fd, void *buffer, size_t count) {
  size_t allowed;
  ssize_t verdict;
  static union Next next;
  verdict = allowedCount(fd, kRead, count, &allowed);
  return verdict <= 0 ? verdict : resolve(&next, "read").read(fd, buffer, allowed);
}

ssize_t write(int fd, const void *buffer, size_t count) {
  size_t allowed;
  ssize_t verdict;
  static union Next next;
  verdict = allowedCount(fd, kWrite, count, &allowed);
  return verdict <= 0 ? verdict : resolve(&next, "write").write(fd, buffer, allowed);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
  size_t allowed;
  ssize_t verdict;
  static union Next next;
  verdict = allowedCount(fd, kPread, count, &allowed);
  return verdict <= 0 ? verdict : resolve(&next, "pread").pread(fd, buffer, allowed, offset);
}

ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset) {
  size_t allowed;
  ssize_t verdict;
  static union Next next;
  verdict = allowedCount(fd, kPread, count, &allowed);
  return verdict <= 0 ? verdict : resolve(&next, "pread64").pread64(fd, buffer, allowed, offset);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
  size_t allowed;
  ssize_t verdict;
  static union Next next;
  verdict = allowedCount(fd, kPwrite, count, &allowed);
  return verdict <= 0 ? verdict : resolve(&next, "pwrite").pwrite(fd, buffer, allowed, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset) {
  size_t allowed;
  ssize_t verdict;
  static union Next next;
  verdict = allowedCount(fd, kPwrite, count, &allowed);
  return verdict <= 0 ? verdict : resolve(&next, "pwrite64").pwrite64(fd, buffer, allowed, offset);
}

int fsync(int fd) {
  const struct Fault *fault;
  static union Next next;
  setUp();
  fault = faultDue(targetOfDescriptor(fd), kFsync);
  return fault != NULL ? failWith(fault->error) : resolve(&next, "fsync").descriptor(fd);
}

int fdatasync(int fd) {
  const struct Fault *fault;
  static union Next next;
  setUp();
  fault = faultDue(targetOfDescriptor(fd), kFdatasync);
  return fault != NULL ? failWith(fault->error) : resolve(&next, "fdatasync").descriptor(fd);
}

int close(int fd) {
  const struct Fault *fault;
  int result;
  static union Next next;
  setUp();
  fault = faultDue(targetOfDescriptor(fd), kClose);
  forget(fd);
  /* Linux releases the descriptor even when close reports an error. */
  result = resolve(&next, "close").descriptor(fd);
  return fault != NULL ? failWith(fault->error) : result;
}

static struct Tracked *trackedEntry(int fd) {
  int i;
  if (targetOfDescriptor(fd) < 0) return NULL;
  for (i = 0; i < kMaxTracked; ++i) {
    if (tracked[i].fd == fd) return &tracked[i];
  }
  return NULL;
}

/* Whether locks=one refuses a request for `kind` on a descriptor (errno set). */
static int refusedAsOneLock(int fd, int kind, int error) {
  const struct Tracked *entry = trackedEntry(fd);
  if (entry == NULL || faultDue((int)entry->target, kLocks) == NULL) return 0;
  if ((entry->lockKinds & ~kind) == 0) return 0;
  errno = error;
  return 1;
}

static void noteLock(int fd, int kind, int taken) {
  struct Tracked *entry = trackedEntry(fd);
  if (entry == NULL) return;
  if (taken) {
    entry->lockKinds |= kind;
  } else {
    entry->lockKinds &= ~kind;
  }
}

static int isLockRequest(int command) {
  return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK ||
         command == F_OFD_SETLKW;
}

/* The argument after the command is an int or a pointer; the C library
 * itself passes it on as a pointer. */
static int fcntlWith(union Next next, int fd, int command, void *argument) {
  const struct Fault *fault;
  const struct flock *request = argument;
  int result;
  setUp();
  if (!active || !isLockRequest(command)) return next.fcntl(fd, command, argument);
  if (request->l_type != F_UNLCK) {
    fault = faultDue(targetOfDescriptor(fd), kLock);
    if (fault != NULL) return failWith(fault->error);
    if (refusedAsOneLock(fd, kFcntlKind, EAGAIN)) return -1;
  }
  result = next.fcntl(fd, command, argument);
  if (result == 0) noteLock(fd, kFcntlKind, request->l_type != F_UNLCK);
  return result;
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  void *argument;
  static union Next next;
  va_start(arguments, command);
  argument = va_arg(arguments, void *);
  va_end(arguments);
  return fcntlWith(resolve(&next, "fcntl"), fd, command, argument);
}

int fcntl64(int fd, int command, ...);
int fcntl64(int fd, int command, ...) {
  va_list arguments;
  void *argument;
  static union Next next;
  va_start(arguments, command);
  argument = va_arg(arguments, void *);
  va_end(arguments);
  return fcntlWith(resolve(&next, "fcntl64"), fd, command, argument);
}

int flock(int fd, int operation) {
  const struct Fault *fault;
  const int taking = (operation & LOCK_UN) == 0;
  int result;
  static union Next next;
  setUp();
  if (taking) {
    fault = faultDue(targetOfDescriptor(fd), kFlock);
    if (fault != NULL) return failWith(fault->error);
    if (refusedAsOneLock(fd, kFlockKind, EWOULDBLOCK)) return -1;
  }
  result = resolve(&next, "flock").flock(fd, operation);
  if (result == 0) noteLock(fd, kFlockKind, taking);
  return result;
}

int execve(const char *path, char *const argv[], char *const envp[]) {
  const struct Fault *fault;
  static union Next next;
  setUp();
  fault = faultDue(kConfigFile, kExecve);
  if (fault == NULL)
    fault = faultDue(targetOfPath(path) == kProgramFile ? kProgramFile : -1, kExecve);
  if (fault != NULL && fault->action == kRaise) {
    raise(fault->error);
    fault = NULL;
  }
  return fault != NULL ? failWith(fault->error) : resolve(&next, "execve").execve(path, argv, envp);
}

int sigaltstack(const stack_t *stack, stack_t *old) {
  const struct Fault *fault;
  static union Next next;
  /* Only calls that set a stack fail; the sanitizer runtimes ask for the
   * current one as they start, before the environment can be read, and on
   * every throw. */
  fault = initialized && stack != NULL ? faultDue(kConfigFile, kSigaltstack) : NULL;
  return fault != NULL ? failWith(fault->error)
                       : resolve(&next, "sigaltstack").sigaltstack(stack, old);
}
