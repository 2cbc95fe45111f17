// Whole-file loads from the data archive or the disk, two small disk
// helpers, and the file class the archive reads through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : int32_t {
  MODULE_PATH_MAX = 4096,
};

// Byte size of the last file LoadFile produced (0 after a failed lookup);
// callers read it right after the call.
extern int32_t LastLoadedFileSize;

// The whole file in a new block, freed with free(); null on failure.
// fromDisk 0: from the data archive by the path's base name (the text after
// its last '/' or '\'), ASCII case ignored; a missing entry logs a fatal line
// and is not looked for on disk. fromDisk 1: the path as given, relative to
// the current directory.
uint8_t* LoadFile(const char* path, int fromDisk);

// LoadFile from the disk for a file whose format holds at most maxSize
// bytes. A larger file is refused from its size alone, before anything is
// allocated or read: null with *tooLarge (optional) set. Null with it clear
// for a missing file or anything but a regular file.
uint8_t* LoadDiskFile(const char* path, int32_t maxSize, bool* tooLarge = nullptr);

// The first capacity bytes (at most) of a disk file into out, for a record
// of a fixed size: the count read, and the whole file's size in *fileSize
// (optional), so that a file of another size is told however large it is,
// at the cost of the record alone. -1 for a missing file or anything but a
// regular file.
int32_t ReadDiskFileStart(const char* path, void* out, int32_t capacity, int64_t* fileSize);

// The one way a disk path is opened for reading, by every reader of the
// program: a regular file's descriptor (close-on-exec, reads that wait for
// the disk as usual) and its size in *size (optional). -1, with errno set,
// for a missing file and for anything else at the path: a FIFO, a device, a
// folder or a socket is refused as a missing file is, and never waited on
// (a FIFO without a writer cannot hold the open, a device is not opened);
// errno is then EISDIR for a folder, ERROR_NOT_REGULAR_FILE for the rest.
int OpenFileForReading(const char* path, int64_t* size);

// OpenFileForReading as a stdio stream ("rb"), for the readers that read
// through one; null, with errno set, where that refuses the path.
std::FILE* OpenStreamForReading(const char* path, int64_t* size);

// 1 when a regular file stands at the path and can be opened for reading
// (OpenFileForReading), else 0.
int FileExists(const char* path);

// 1 when anything stands at the path (readable or not), else 0.
int PathExists(const char* path);

// Where WriteWholeFile may write when no temporary can be made beside the
// file.
enum InPlaceWrite : int32_t {
  WRITE_IN_PLACE_WHEN_NEEDED = 0,  // a writable file is written in place (the program's files)
  WRITE_NEVER_IN_PLACE = 1,        // the write fails instead (-1) and the file stays as it was
};

// Replaces the file with size bytes: 0 success, -1 cannot create, -2 short
// write; error (optional) receives the errno of the call that failed (0 on
// success). The outcomes are those of a plain create-or-truncate write: a
// file this user may not write (or anything but a regular file) is left
// alone with -1, for the reason WholeFileWriteRefusal gives beforehand; a
// symbolic link is written through to its target. The bytes go to a
// temporary of one fixed name beside the target ("<name>.tmp"), renamed
// over it only when complete and the directory synced, so a crash or a full
// disk mid-write leaves the old file whole.
// Where no temporary can be made (a read-only directory, no free inode) a
// writable file is written in place, and only once the disk has room for
// the new bytes: a full disk or quota, or a file size limit, leaves the old
// file as it was (where the filesystem cannot reserve room, the bytes past
// the old end are written first and cut off again when they do not fit).
// With WRITE_NEVER_IN_PLACE the bytes only ever reach the file through the
// temporary: where none can be made, or it cannot take the old file's
// owners, the write fails with the reason (-1) and changes nothing.
int WriteWholeFile(const char* path, const void* data, int32_t size, int* error = nullptr,
                   InPlaceWrite how = WRITE_IN_PLACE_WHEN_NEEDED);

// Why WriteWholeFile would refuse path before writing a byte, as an errno,
// or 0 when it would go ahead: the writer's own rules, asked without writing
// anything. A symbolic link is followed to where the write lands (a loop:
// ELOOP); an existing file must be a regular one (a folder: EISDIR, anything
// else ERROR_NOT_REGULAR_FILE) that this user may write; a new file needs a
// folder this user may write in (a missing one: ENOENT). What only the write
// itself finds out (a full disk, a quota, a file size limit, an I/O error)
// is not foreseen.
int WholeFileWriteRefusal(const char* path);

// Logs "ファイルが書き出せません <path> (<reason>)", the one line every
// failed write of the program's files is told by. With shownAtExit it is an
// error line, which the end of the program also shows in its box; without,
// a plain line of the log (the player has been told otherwise, or the loss
// is a small one).
void LogWriteFailure(const char* path, int error, bool shownAtExit = true);

// The reason a path is refused for holding something that is neither a
// file nor a folder (a FIFO, a socket, a device), where an errno goes: no
// errno value says it.
enum : int { ERROR_NOT_REGULAR_FILE = 0x10000 };

// The English text of an errno value ("No space left on device"), whatever
// the locale, and "not a regular file" for ERROR_NOT_REGULAR_FILE: ASCII, so
// it goes into the Shift-JIS log as it stands.
const char* WriteErrorText(int error);
// What a program keeps on disk, write by write, for an observer such as the
// golden trace's, when installed (none by default): one table with every
// entry set, as the program's services are (core/supervisor.h).
struct FileObserver {
  // The path as given, after each WriteWholeFile that succeeded.
  void (*written)(const char* path);
};
extern const FileObserver* g_pFileObserver;

// An absolute name (starting with '/') is copied unchanged; any other name
// goes after the program's own directory (up to and including its last '/').
// false, with out empty, when the result does not fit in capacity bytes.
bool MakeModulePath(char* out, size_t capacity, const char* name);

// The base name used for archive lookups: the text after the last '/' or '\'.
const char* PathBaseName(const char* path);

enum FileSeekMethod {
  FILE_SEEK_BEGIN = 0,
  FILE_SEEK_CURRENT = 1,
  FILE_SEEK_END = 2,
};

enum FileAccess : uint32_t {
  FILE_ACCESS_NONE = 0,
  FILE_ACCESS_READ = 1,
  FILE_ACCESS_WRITE = 2,
};

class CFileBase {
 public:
  virtual bool Open(const char* name, const char* mode) = 0;
  virtual void Close() = 0;
  virtual size_t Read(void* buffer, size_t n) = 0;
  virtual bool Write(const void* buffer, size_t n) = 0;
  virtual int64_t Tell() = 0;
  virtual int64_t GetSize() = 0;
  virtual bool Seek(int64_t distance, FileSeekMethod method) = 0;
  virtual ~CFileBase() {}
};

class CWinFile : public CFileBase {
 public:
  CWinFile();
  ~CWinFile() override;

  // mode: the first of 'r' (existing, read), 'w' (deleted and made anew,
  // write) or 'a' (opened or made, write at the end) decides; other letters
  // are skipped. The name goes through MakeModulePath.
  bool Open(const char* name, const char* mode) override;
  void Close() override;
  // Bytes read; 0 unless open for reading.
  size_t Read(void* buffer, size_t n) override;
  // true when all n bytes were written; false unless open for writing.
  bool Write(const void* buffer, size_t n) override;
  int64_t Tell() override;     // 0 when closed
  int64_t GetSize() override;  // 0 when closed
  bool Seek(int64_t distance, FileSeekMethod method) override;  // false when closed
  // The rest of the file from the current position in a new zero-filled
  // block (freed with free()), the position set back afterwards; null unless
  // open for reading, when the rest exceeds limit, or on any failure.
  virtual uint8_t* ReadAll(size_t limit, size_t* outSize = nullptr);

  bool IsOpen() const { return m_hFile >= 0; }

  int m_hFile;          // descriptor, -1 when closed
  uint32_t m_dwAccess;  // FileAccess
};
