#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "archive/ArchiveValue.h"
#include "core/StoreFile.h"
#include "core/WindowStateRecord.h"

class QThread;

// The store as its file will hold it, by value: the list keys in order, each with the
// records of its states. Nothing in it is shared with the live store.
using StoreSnapshot = std::vector<std::pair<QString, std::vector<WindowStateRecord>>>;

// The store's background writer: one serial worker thread of the lowest priority. Each
// write archives its snapshot, compresses it and replaces the file atomically. A snapshot
// queued right behind an older one for the same file that still waits replaces it, so
// only the newest is written; the file always ends with the last one queued.
//
// The writer also keeps watch over whose file it is replacing. Once told which version of
// the file the store holds (adopt), it replaces only that version or one it wrote itself:
// when another program changed the file meanwhile, the write does not happen, the file is
// read and decoded here, off the main thread, and reported as Changed; writes queued after
// that are dropped until the store adopts a version again (or asks for the file found to
// be moved aside first), since they were made without the other program's states. The
// check is made before the temporary file is written and again just before its rename.
class StoreWriter {
 public:
  struct Report {
    enum class Kind {
      Written,  // the snapshot reached the file
      Failed,   // it could not be written; the file keeps its content
      Changed,  // the file is not the version last read or written: another program's
    };
    Kind kind = Kind::Written;
    QString path;
    std::uint64_t change = 0;      // Written, Failed: the newest change the snapshot holds
    QString error;                 // Failed: why; Changed without states: why it does not read
    StoreFile::Identity identity;  // Written: the file written; Changed: the file found
    std::optional<WindowStateDictionary> states;  // Changed: the file's lists, when it reads
    QString setAside;      // Written: where the file it replaced was moved, when asked to
    bool byWrite = false;  // Changed: found by a write (which did not happen), not a check
  };

  // `reported`, when given, is called on the worker thread after each report, once it can
  // be taken.
  explicit StoreWriter(std::function<void()> reported = {});
  ~StoreWriter();  // finishes every queued write
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  // Queues a write of `snapshot`, which holds the store's changes up to `change`. With
  // `asideInfix`, the file found is first renamed aside (StoreFile::moveAside) when it is
  // still the version `aside`; another version there is reported as Changed instead.
  void enqueue(const QString& path, StoreSnapshot snapshot, std::uint64_t change = 0,
               const QString& asideInfix = {}, const StoreFile::Identity& aside = {});
  // From now on (in queue order) the store holds the content of this version of the file.
  void adopt(const QString& path, const StoreFile::Identity& identity);
  // Queues a look at the file: a version other than the adopted or written one is read and
  // reported as Changed (one that does not read, once per version).
  void check(const QString& path);
  // Waits until every job queued so far is done.
  void flush();
  // The reports since the last call, in the order they were made.
  std::vector<Report> takeReports();

  // The archive's root object for a snapshot: new objects, made on the calling thread.
  static ArchiveValue archiveRoot(const StoreSnapshot& snapshot);
  // The bytes of the store file for a root object (archive, then gzip).
  static QByteArray fileContents(const ArchiveValue& root);
  // Writes the file atomically; false, with `error` set, when it could not be written
  // (the old file stays). The bytes go to a new temporary file beside it (the file's name,
  // kTemporaryInfix, a random suffix), locked while it lives, synced to the disk, renamed
  // over the file, and the folder synced. A symbolic link is followed to its target, and
  // the file keeps its permissions. `mayReplace`, when given, is asked just before the
  // rename; when it says no, nothing is replaced and `refused` is set. `written` gets the
  // version written.
  static bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                        const std::function<bool()>& mayReplace = {},
                        StoreFile::Identity* written = nullptr, bool* refused = nullptr);
  // Removes the temporary files beside `path` that a writer left when it died before its
  // rename (a crash, a kill); a file whose writer still runs is locked and stays. The number
  // removed. The store's file itself and anything else in the folder are never touched.
  static int removeLeftovers(const QString& path);

  static inline const QString kTemporaryInfix = QStringLiteral(".saving-");

 private:
  struct Job {
    enum class Kind { Write, Adopt, Check };
    Kind kind = Kind::Write;
    QString path;
    StoreSnapshot snapshot;
    std::uint64_t change = 0;
    QString asideInfix;
    StoreFile::Identity identity;  // Adopt: the version; Write: the one to move aside
  };
  // What the writer knows of one file.
  struct FileState {
    std::optional<StoreFile::Identity> known;       // adopted, or written last
    bool awaitingAdopt = false;                     // a change was reported and not taken in yet
    std::optional<StoreFile::Identity> unreadable;  // reported as not reading
  };
  void run();
  void push(const std::unique_lock<std::mutex>& lock, Job job);
  // Runs unlocked; the state is the worker's alone.
  void write(Job& job, FileState& file, std::vector<Report>& out);
  void changed(const QString& path, FileState& file, bool byWrite, std::vector<Report>& out);

  std::function<void()> reported_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  std::vector<Report> reports_;
  std::map<QString, FileState> files_;  // the worker's
  bool busy_ = false;
  bool stop_ = false;
  std::unique_ptr<QThread> thread_;
};
