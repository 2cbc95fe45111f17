#include "core/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/archive.h"
#include "core/log.h"
#include "platform/system/program_dir.h"


int32_t LastLoadedFileSize;

namespace {

// Reads exactly n bytes unless the file ends or fails first.
size_t ReadFully(int fd, void* buffer, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd, p + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool WriteFully(int fd, const void* buffer, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd, p + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

uint8_t* LoadFromArchive(const char* path) {
  const char* name = PathBaseName(path);
  int32_t size = g_ArcFile.GetEntrySize(name);
  LastLoadedFileSize = size;
  if (size == 0) {
    g_LogBuffer.PrintfError("error : %s is not found in arcfile.\r\n", name);
    return nullptr;
  }
  uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (!block) return nullptr;
  if (!g_ArcFile.ReadEntry(name, block)) {
    std::free(block);
    return nullptr;
  }
  return block;
}

// Why what stands at a path is not taken for a file: a folder, or anything
// else that is not a regular file.
int NotRegularReason(mode_t mode) { return S_ISDIR(mode) ? EISDIR : ERROR_NOT_REGULAR_FILE; }

// A regular file opened for reading, with its size; -1 for a missing file
// or anything else at the path.
int OpenRegularFile(const char* path, int64_t* size) {
  const int fd = OpenFileForReading(path, size);
  if (fd < 0) DebugPrint("error : %s is not found.\r\n", path);
  return fd;
}

uint8_t* LoadFromDisk(const char* path, int32_t maxSize, bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  LastLoadedFileSize = 0;
  int64_t fileSize = 0;
  const int fd = OpenRegularFile(path, &fileSize);
  if (fd < 0) return nullptr;
  if (fileSize > maxSize) {
    // Told by its size alone: nothing is allocated or read for it.
    ::close(fd);
    if (tooLarge != nullptr) *tooLarge = true;
    return nullptr;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const size_t size = static_cast<size_t>(fileSize);
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!block) {
    ::close(fd);
    return nullptr;
  }
  LastLoadedFileSize = static_cast<int32_t>(ReadFully(fd, block, size));
  ::close(fd);
  return block;
}

}  // namespace

int OpenFileForReading(const char* path, int64_t* size) {
  if (size != nullptr) *size = 0;
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // What stands at the path is looked at before it is opened: a device is
  // never opened (opening one can act, as a watchdog's or a tape's does),
  // and a FIFO never waits for a writer.
  struct stat st;
  if (::stat(path, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = NotRegularReason(st.st_mode);
    return -1;
  }
  // Not blocking and checked again: the name may stand for something else
  // by now.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  int reason = 0;
  if (::fstat(fd, &st) != 0) {
    reason = errno;
  } else if (!S_ISREG(st.st_mode)) {
    reason = NotRegularReason(st.st_mode);
  } else {
    // Reads of a regular file wait for the disk as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) reason = errno;
  }
  if (reason != 0) {
    ::close(fd);
    errno = reason;
    return -1;
  }
  if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
  return fd;
}

std::FILE* OpenStreamForReading(const char* path, int64_t* size) {
  const int fd = OpenFileForReading(path, size);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    const int reason = errno;
    ::close(fd);
    errno = reason;
    if (size != nullptr) *size = 0;
  }
  return stream;
}

const char* PathBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

uint8_t* LoadFile(const char* path, int fromDisk) {
  if (!path) return nullptr;
  return fromDisk ? LoadFromDisk(path, INT32_MAX, nullptr) : LoadFromArchive(path);
}

uint8_t* LoadDiskFile(const char* path, int32_t maxSize, bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  if (!path || maxSize < 0) return nullptr;
  return LoadFromDisk(path, maxSize, tooLarge);
}

int32_t ReadDiskFileStart(const char* path, void* out, int32_t capacity, int64_t* fileSize) {
  if (fileSize != nullptr) *fileSize = 0;
  if (!path || !out || capacity < 0) return -1;
  int64_t size = 0;
  const int fd = OpenRegularFile(path, &size);
  if (fd < 0) return -1;
  const size_t want = static_cast<size_t>(size < capacity ? size : capacity);
  const int32_t got = static_cast<int32_t>(ReadFully(fd, out, want));
  ::close(fd);
  if (fileSize != nullptr) *fileSize = size;
  return got;
}

int FileExists(const char* path) {
  const int fd = OpenFileForReading(path, nullptr);
  if (fd < 0) return 0;
  ::close(fd);
  return 1;
}

int PathExists(const char* path) {
  struct stat st;
  return path != nullptr && ::lstat(path, &st) == 0 ? 1 : 0;
}

namespace {

// Where a write lands: a symbolic link (or a chain of them) is followed to
// its target, which need not exist yet. false for a loop or a link that
// cannot be read.
bool FollowLinks(const char* path, std::string* out) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = p;
      return true;
    }
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(p.c_str(), &target[0], target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    if (target[0] == '/') {
      p = target;
    } else {
      size_t slash = p.rfind('/');
      p = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + target;
    }
  }
  return false;
}

// The folder a path names its file in.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The writer's rules, before a byte is written: where the write lands (the
// links followed, *target) and whether something stands there (*old), and
// the errno of why the write is refused, or 0. An existing file is written
// only when it is a regular file this user may write: a read-only one stays
// as it is, as a plain create-or-truncate write would fail on it. A new one
// is made in its folder, which this user must be able to write in.
int WriteTarget(const char* path, std::string* target, struct stat* old, bool* exists) {
  *exists = false;
  errno = 0;
  if (!FollowLinks(path, target)) return errno != 0 ? errno : ELOOP;
  if (::stat(target->c_str(), old) == 0) {
    *exists = true;
    if (!S_ISREG(old->st_mode)) return NotRegularReason(old->st_mode);
    return ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
  }
  if (errno != ENOENT) return errno;
  return ::faccessat(AT_FDCWD, FolderOf(*target).c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Flushes the directory entry of a name just renamed into dir.
void SyncDirectoryOf(const std::string& path) {
  int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The failing call's errno into *error (when asked for), and the result.
int Failed(int result, int* error) {
  if (error != nullptr) *error = errno != 0 ? errno : EIO;
  return result;
}

// The bytes over the file's old ones from its start, cut to their length.
// Only once the disk has room for all of them: a full disk or quota, or a
// size limit, leaves the old bytes as they were. The room is reserved first
// (fallocate, without keeping the size, so the size limit is checked too);
// where the filesystem cannot reserve, the bytes past the old end are
// written first instead. A failure there (no room, or the limit) cuts the
// file back to its old length before any old byte is overwritten. Once the
// room is there, what can still fail is the disk itself (an I/O error):
// the file is then left part new and part old, at least as long as the
// longer of the two, and the write reports the failure (-2). Without a
// temporary nothing better is possible.
int WriteInPlace(int fd, const void* data, int32_t size, int* error) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Failed(-2, error);
  const off_t oldSize = st.st_size;
  const off_t newSize = static_cast<off_t>(size);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t overwrite = static_cast<size_t>(size);
  if (newSize > 0) {
    int reserved;
    do reserved = ::fallocate(fd, 0, 0, newSize);
    while (reserved != 0 && errno == EINTR);
    if (reserved != 0 && errno == EOPNOTSUPP && newSize > oldSize) {
      // The new tail takes the blocks the old bytes do not have.
      reserved = ::lseek(fd, oldSize, SEEK_SET) == oldSize &&
                         WriteFully(fd, bytes + oldSize, static_cast<size_t>(newSize - oldSize))
                     ? 0
                     : -1;
      overwrite = static_cast<size_t>(oldSize);
    } else if (reserved != 0 && errno == EOPNOTSUPP) {
      reserved = 0;  // no block beyond the old ones is needed
    }
    if (reserved != 0) {
      // The reason told is the first failure's, not the cut's.
      const int saved = errno;
      const bool cut = ::ftruncate(fd, oldSize) == 0;
      (void)cut;
      errno = saved;
      return Failed(-2, error);
    }
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) return Failed(-2, error);
  if (!WriteFully(fd, bytes, overwrite)) return Failed(-2, error);
  if (::ftruncate(fd, newSize) != 0 || ::fsync(fd) != 0) return Failed(-2, error);
  return 0;
}

}  // namespace

const FileObserver* g_pFileObserver = nullptr;

int WriteWholeFile(const char* path, const void* data, int32_t size, int* error, InPlaceWrite how) {
  if (error != nullptr) *error = 0;
  errno = 0;
  if (!path || !path[0] || size < 0 || (size > 0 && !data)) {
    errno = EINVAL;
    return Failed(-1, error);
  }
  std::string target;
  struct stat old;
  bool exists = false;
  if (const int refused = WriteTarget(path, &target, &old, &exists)) {
    errno = refused;
    Failed(-1, error);
    DebugPrint("error : %s is not created.\r\n", path);
    return -1;
  }

  // An existing file's descriptor serves the write in place below.
  int existing = -1;
  if (exists) {
    existing = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (existing < 0) {
      Failed(-1, error);
      DebugPrint("error : %s is not created.\r\n", path);
      return -1;
    }
  }

  // The bytes go to a temporary of one fixed name beside the file and are
  // renamed over it only when complete, so a crash or a full disk mid-write
  // leaves the old file whole, and at most one stale temporary, which the
  // next write replaces.
  const std::string temp = target + ".tmp";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  int reason = fd < 0 ? errno : 0;
  if (fd >= 0 && exists) {
    // The new file keeps the old one's permissions and owners; where the
    // owners cannot be kept the file is written in place instead.
    bool kept = ::fchmod(fd, old.st_mode & 07777) == 0;
    struct stat made;
    if (kept && ::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
      kept = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    }
    if (!kept) {
      reason = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      fd = -1;
    }
  }
  if (fd < 0) {
    // No temporary beside the file (a read-only directory, no free inode, a
    // name too long for one): a file this user may write is written in
    // place, unless the caller wants it never so; a new file cannot be made.
    int result = -1;
    if (existing >= 0 && how == WRITE_IN_PLACE_WHEN_NEEDED) {
      result = WriteInPlace(existing, data, size, error);
      if (::close(existing) != 0 && result == 0) result = Failed(-2, error);
    } else {
      if (existing >= 0) ::close(existing);
      errno = reason;
      Failed(-1, error);
    }
    if (result != 0) DebugPrint("error : %s write error.\r\n", path);
    if (result == 0 && g_pFileObserver != nullptr) g_pFileObserver->written(path);
    return result;
  }
  if (existing >= 0) ::close(existing);

  int result = 0;
  if (!WriteFully(fd, data, static_cast<size_t>(size)) || ::fsync(fd) != 0) result = Failed(-2, error);
  if (::close(fd) != 0 && result == 0) result = Failed(-2, error);
  if (result == 0 && ::rename(temp.c_str(), target.c_str()) != 0) result = Failed(-1, error);
  if (result != 0) {
    DebugPrint("error : %s write error.\r\n", path);
    ::unlink(temp.c_str());
    return result;
  }
  // The rename reaches the disk too: a power loss after the write cannot
  // lose both the old and the new file.
  SyncDirectoryOf(target);
  if (g_pFileObserver != nullptr) g_pFileObserver->written(path);
  return 0;
}

int WholeFileWriteRefusal(const char* path) {
  if (!path || !path[0]) return EINVAL;
  std::string target;
  struct stat old;
  bool exists = false;
  return WriteTarget(path, &target, &old, &exists);
}

const char* WriteErrorText(int error) {
  if (error == ERROR_NOT_REGULAR_FILE) return "not a regular file";
  // The C library's own English text, whatever the locale.
  const char* text = error != 0 ? ::strerrordesc_np(error) : "no error";
  return text != nullptr ? text : "unknown error";
}

void LogWriteFailure(const char* path, int error, bool shownAtExit) {
  static const char kLine[] = "ファイルが書き出せません %s (%s)\r\n";
  if (shownAtExit)
    g_LogBuffer.PrintfError(kLine, path, WriteErrorText(error));
  else
    g_LogBuffer.Printf(kLine, path, WriteErrorText(error));
}

bool MakeModulePath(char* out, size_t capacity, const char* name) {
  if (!out || capacity == 0) return false;
  out[0] = '\0';
  if (!name) return false;
  size_t nameLength = std::strlen(name);
  size_t dirLength = 0;
  if (name[0] != '/') {
    dirLength = platform::GetProgramDirectory(out, capacity);
    // Keep only up to the last '/'; without one the name stands alone.
    while (dirLength > 0 && out[dirLength - 1] != '/') --dirLength;
  }
  if (dirLength + nameLength + 1 > capacity) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out + dirLength, name, nameLength + 1);
  return true;
}

// ---------------------------------------------------------------------------

CWinFile::CWinFile() : m_hFile(-1), m_dwAccess(FILE_ACCESS_NONE) {}

CWinFile::~CWinFile() { Close(); }

bool CWinFile::Open(const char* name, const char* mode) {
  Close();
  if (!name || !mode) return false;
  char letter = 0;
  for (const char* m = mode; *m; ++m) {
    if (*m == 'r' || *m == 'w' || *m == 'a') {
      letter = *m;
      break;
    }
  }
  if (!letter) return false;
  char path[MODULE_PATH_MAX];
  if (!MakeModulePath(path, sizeof path, name)) return false;
  int fd = -1;
  uint32_t access = FILE_ACCESS_NONE;
  if (letter == 'r') {
    fd = OpenFileForReading(path, nullptr);
    access = FILE_ACCESS_READ;
  } else {
    // Only a regular file is written, and a FIFO in its place does not
    // hold the open.
    if (letter == 'w') ::unlink(path);
    const int truncate = letter == 'w' ? O_TRUNC : 0;
    fd = ::open(path, O_WRONLY | O_CREAT | truncate | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    access = FILE_ACCESS_WRITE;
    struct stat st;
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
                    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
                    (letter == 'a' && ::lseek(fd, 0, SEEK_END) < 0))) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  m_hFile = fd;
  m_dwAccess = access;
  return true;
}

void CWinFile::Close() {
  if (m_hFile >= 0) ::close(m_hFile);
  m_hFile = -1;
  m_dwAccess = FILE_ACCESS_NONE;
}

size_t CWinFile::Read(void* buffer, size_t n) {
  if (m_hFile < 0 || !(m_dwAccess & FILE_ACCESS_READ) || !buffer) return 0;
  return ReadFully(m_hFile, buffer, n);
}

bool CWinFile::Write(const void* buffer, size_t n) {
  if (m_hFile < 0 || !(m_dwAccess & FILE_ACCESS_WRITE) || (n && !buffer)) return false;
  return WriteFully(m_hFile, buffer, n);
}

int64_t CWinFile::Tell() {
  if (m_hFile < 0) return 0;
  off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
  return pos < 0 ? 0 : static_cast<int64_t>(pos);
}

int64_t CWinFile::GetSize() {
  if (m_hFile < 0) return 0;
  struct stat st;
  if (::fstat(m_hFile, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool CWinFile::Seek(int64_t distance, FileSeekMethod method) {
  if (m_hFile < 0) return false;
  int whence = method == FILE_SEEK_CURRENT ? SEEK_CUR : method == FILE_SEEK_END ? SEEK_END : SEEK_SET;
  return ::lseek(m_hFile, static_cast<off_t>(distance), whence) >= 0;
}

uint8_t* CWinFile::ReadAll(size_t limit, size_t* outSize) {
  if (outSize) *outSize = 0;
  if (m_hFile < 0 || !(m_dwAccess & FILE_ACCESS_READ)) return nullptr;
  int64_t pos = Tell();
  int64_t size = GetSize();
  if (size < pos) return nullptr;
  uint64_t rest = static_cast<uint64_t>(size - pos);
  if (rest > limit) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(rest ? rest : 1, 1));
  if (!block) return nullptr;
  size_t got = Read(block, static_cast<size_t>(rest));
  Seek(pos, FILE_SEEK_BEGIN);
  if (got != rest) {
    std::free(block);
    return nullptr;
  }
  if (outSize) *outSize = got;
  return block;
}
