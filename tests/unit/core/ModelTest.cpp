/*
 * Runs the model of window states against a simulated desktop whose data and config folders lie
 * under a root of its own, and checks both the lists in memory and the bytes of the store file. A
 * model loads the file when it is constructed; later changes reach the file through snapshots that
 * are written in the background, so the tests call flush, or destroy the model, before they look
 * at the disk. The helpers play the part of another program by replacing or rewriting the file,
 * and they compare inode and modification time to tell whether the model wrote at all. The later
 * tests cover files that are damaged, unreadable, changed from outside or impossible to write.
 */
#include "core/Model.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <functional>

#include "archive/Gzip.h"
#include "archive/KeyedArchiver.h"
#include "archive/PropertyList.h"
#include "core/StoreWriter.h"
#include "core/WindowState.h"
#include "platform/sim/SimDesktop.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "support/FullDisk.h"

namespace {

using platform::LogLevel;
using platform::sim::SimDesktop;

QString storeDir(const SimDesktop& desk) { return desk.root() + "/data/Paneward"; }
QString storePath(const SimDesktop& desk) { return storeDir(desk) + "/keyEvents.data"; }

// Rewrites the file in place: truncating keeps the inode, unlike replaceStore, which puts a new
// file under the name. The function returns void because the ASSERT macros leave it with a plain
// return.
void writeStore(const SimDesktop& desk, const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(storeDir(desk)));
  QFile f(storePath(desk));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so a comparison with
// known content fails in both cases.
QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the file with the model's own reader into new objects, so pointers from here do not equal
// those a model holds. A failed read is recorded as a test failure and gives an empty dictionary.
WindowStateDictionary storedStates(const SimDesktop& desk) {
  QString error;
  auto states = Model::readStoreFile(storePath(desk), &error);
  EXPECT_TRUE(states.has_value()) << error.toStdString();
  return states.value_or(WindowStateDictionary());
}

// A null list and an empty one both give no names; tests that care about the difference check the
// pointer as well.
QStringList names(const WindowStateListView& list) {
  QStringList out;
  if (list) {
    for (const auto& s : *list) out << s->windowStateName();
  }
  return out;
}

// Builds a state that is neither a default nor global, so its bundle id is the key of the list it
// goes into. A null id leaves it without a key, which the refusal tests use.
std::shared_ptr<WindowState> appState(const QString& name, const QString& bundleId) {
  auto s = WindowState::windowStateIsDefault(false, false);
  s->setWindowStateName(name);
  s->setAppBundleId(bundleId);
  s->setAppName("Editor");
  s->setOriginalWindowRect(Rect(10, 20, 300, 400));
  s->setOriginalQuartzDisplayBounds(Rect(0, 0, 1440, 900));
  return s;
}

// Has no bundle id; the global flag alone puts it in the "globals" list.
std::shared_ptr<WindowState> globalState(const QString& name) {
  auto s = WindowState::windowStateIsDefault(false, true);
  s->setWindowStateName(name);
  return s;
}

// Produces a bare zlib stream, without the gzip header that the store writes.
QByteArray zlibCompress(const QByteArray& bytes) {
  // len is first the upper bound for the buffer and then, after compress2, the real size, to which
  // the buffer is cut down.
  uLongf len = compressBound(static_cast<uLong>(bytes.size()));
  QByteArray out(static_cast<qsizetype>(len), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &len,
            reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uLong>(bytes.size()), 9);
  out.resize(static_cast<qsizetype>(len));
  return out;
}

// What `cp other.data DIR/x && mv DIR/x DIR/keyEvents.data` does: a new inode under the name.
void replaceStore(const SimDesktop& desk, const QByteArray& bytes) {
  // The staged file lies in the store's own folder, so the rename stays within one file system and
  // swaps the file in a single step.
  const QString staged = storeDir(desk) + "/staged";
  {
    QFile f(staged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  ASSERT_EQ(::rename(QFile::encodeName(staged).constData(),
                     QFile::encodeName(storePath(desk)).constData()),
            0);
}

// Gives the bytes the store itself would write for these states, so a file made from them needs no
// conversion when it is loaded.
QByteArray fileOf(const WindowStateDictionary& states) {
  return StoreWriter::fileContents(Model::archiveSnapshot(states));
}

// The word struct is needed because the function stat hides the type of the same name.
struct stat statOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st;
}

// The inode reveals a replacement by rename, the modification time a rewrite in place. Content is
// not compared, so writing identical bytes again still counts as a new version.
bool sameVersion(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Runs the scope as an unprivileged user when the tests run as root, for whom file
// permissions would not hold; does nothing otherwise.
class Unprivileged {
 public:
  // Changes just the effective user id. The real id stays root, which is what lets the destructor
  // switch back.
  Unprivileged() : switched_(geteuid() == 0 && seteuid(kNobody) == 0) {}
  ~Unprivileged() {
    if (switched_) {
      EXPECT_EQ(seteuid(0), 0);
    }
  }
  // A copy would switch back to root a second time, possibly while the first object is still in
  // scope.
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;
  // False in one case: the process is root and could not switch. A test relying on file
  // permissions has to be skipped then.
  bool ok() const { return switched_ || geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  // Remembers whether this object did the switch, so that a run by an ordinary user does not try
  // to become root at the end.
  bool switched_;
};

class ModelTest : public ::testing::Test {
 protected:
  // Has to exist before a model is built, since a model is not handed a desktop. Tests that make a
  // second desktop build their model after it and expect the model to use that one.
  SimDesktop desk;
};

// With no file present the model makes the defaults and writes them by itself: the test calls
// flush but not save.
TEST_F(ModelTest, FirstStartCreatesAndWritesTheFourDefaultsInOrder) {
  Model model;
  EXPECT_EQ(model.windowStates().keys(), QStringList{"defaults"});
  struct Expected {
    const char* name;
    double scale;
    std::uint64_t keyCode;
  } expected[] = {{"Full Screen", 1.0, 18},
                  {"Centered Large", 0.9, 19},
                  {"Centered Medium", 0.8, 20},
                  {"Centered Small", 0.65, 21}};
  model.flush();
  const WindowStateDictionary stored = storedStates(desk);
  EXPECT_EQ(stored.keys(), QStringList{"defaults"});
  // The same checks run on the list in memory and on the one read back from the file, so a value
  // lost in archiving shows up in the second round.
  for (const WindowStateListView& list :
       {model.defaultWindowStates(), WindowStateListView(stored.value("defaults"))}) {
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      const WindowState& s = *list->at(i);
      EXPECT_EQ(s.windowStateName(), QLatin1String(expected[i].name));
      EXPECT_EQ(s.windowScale(), (Size{expected[i].scale, expected[i].scale}));
      EXPECT_TRUE(s.isDefault());
      EXPECT_FALSE(s.isGlobal());
      EXPECT_TRUE(s.centerWindow());
      EXPECT_FALSE(s.prefersDisplay());
      // Null and not merely empty: the absence of a bundle id has to survive the way through the
      // file.
      EXPECT_TRUE(s.appBundleId().isNull());
      ASSERT_TRUE(s.keyEvent());
      EXPECT_EQ(s.keyEvent()->keyCode(), expected[i].keyCode);
      EXPECT_EQ(s.keyEvent()->modifierFlags(), 0x80000u);
    }
  }
  // zlib's gzip header at level 9 on Unix.
  EXPECT_TRUE(
      readBytes(storePath(desk)).startsWith(QByteArray("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10)));
}

// A list that is present but empty differs from a missing one. Only the missing list is filled
// with the four defaults, so the loaded list must still be empty after the flush.
TEST_F(ModelTest, AnEmptyDefaultsListStaysEmpty) {
  writeStore(desk, StoreWriter::fileContents(Model::archiveSnapshot(
                       {{"defaults", std::make_shared<WindowStateList>()}})));
  Model model;
  ASSERT_TRUE(model.defaultWindowStates());
  EXPECT_TRUE(model.defaultWindowStates()->empty());
  model.flush();
  EXPECT_TRUE(storedStates(desk).value("defaults")->empty());
}

// An application's key disappears with its last state, whereas the "globals" key remains with an
// empty list. Adding needs a call to save; removing saves by itself, which is why no save follows
// the removals.
TEST_F(ModelTest, ApplicationListsGoWithTheirLastStateWhileGlobalsStay) {
  {
    Model model;
    auto first = appState("Left", "org.example.Editor");
    auto second = appState("Left", "org.example.Editor");  // same name: both kept, in order
    auto global = globalState("Everywhere");
    EXPECT_TRUE(model.addWindowState(first));
    EXPECT_TRUE(model.addWindowState(second));
    EXPECT_TRUE(model.addWindowState(global));
    // save takes the snapshot and flush waits until it is on disk; without the flush the read
    // below could come too early.
    model.save();
    model.flush();
    WindowStateDictionary stored = storedStates(desk);
    ASSERT_TRUE(stored.value("org.example.Editor"));
    EXPECT_EQ(stored.value("org.example.Editor")->size(), 2u);
    EXPECT_EQ(names(stored.value("globals")), QStringList{"Everywhere"});

    model.removeWindowState(second);
    // Both states have the same name, so this shows that removal goes by object and not by name.
    EXPECT_EQ(model.windowStatesForAppBundleId("org.example.Editor")->front(), first);
    model.removeWindowState(first);
    model.removeWindowState(global);
    EXPECT_FALSE(model.windowStatesForAppBundleId("org.example.Editor"));
    // A null id finds nothing, although global states carry a null id themselves.
    EXPECT_FALSE(model.windowStatesForAppBundleId(QString()));
    ASSERT_TRUE(model.globalWindowStates());
    EXPECT_TRUE(model.globalWindowStates()->empty());
  }  // the destructor waits for the writes
  const WindowStateDictionary stored = storedStates(desk);
  EXPECT_EQ(stored.keys(), (QStringList{"defaults", "globals"}));
  EXPECT_TRUE(stored.value("globals")->empty());
}

TEST_F(ModelTest, RestoringTheDefaultsBringsBackTheirShortcutsAndKeepsCustomStates) {
  Model model;
  auto custom = appState("Mine", "org.example.Editor");
  model.addWindowState(custom);
  // One default gets another shortcut and one loses its shortcut. Both changes are saved first, so
  // the restore has to correct the file as well as the memory.
  model.setWindowStateKeyEvent(model.defaultWindowStates()->at(0),
                               CarbonKeyEvent::carbonEventWithKeyCode(0, 0x100000));
  model.setWindowStateKeyEvent(model.defaultWindowStates()->at(1), nullptr);
  model.save();
  // Writes the file itself; the flush alone is enough afterwards.
  model.restoreDefaultWindowStates();
  model.flush();
  const WindowStateDictionary fromFile = storedStates(desk);
  // The file's lists are copied into the view type so that the loop below can take both sources in
  // one initializer list.
  WindowStateViews fileViews;
  for (auto it = fromFile.cbegin(); it != fromFile.cend(); ++it)
    fileViews.insert(it.key(), it.value());
  for (const WindowStateViews& states : {model.allWindowStates(), fileViews}) {
    const WindowStateListView defaults = states.value("defaults");
    ASSERT_TRUE(defaults && defaults->size() == 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      ASSERT_TRUE(defaults->at(i)->keyEvent());
      // The defaults use consecutive key codes: index 0 has 18 and index 3 has 21.
      EXPECT_EQ(defaults->at(i)->keyEvent()->keyCode(), 18 + i);
      EXPECT_EQ(defaults->at(i)->keyEvent()->modifierFlags(), 0x80000u);
    }
    EXPECT_EQ(names(states.value("org.example.Editor")), QStringList{"Mine"});
  }
  // Compares pointers: the custom state is still the same object, not a copy with the same name.
  EXPECT_EQ(model.windowStatesForAppBundleId("org.example.Editor")->front(), custom);
}

TEST_F(ModelTest, UncompressedAndZlibArchivesLoadAndAreRewrittenAsGzip) {
  // The empty defaults list matters: without it the load would add four states, and the rewritten
  // file could not equal the bytes compared below.
  WindowStateDictionary states{{"defaults", std::make_shared<WindowStateList>()},
                               {"org.example.Editor", std::make_shared<WindowStateList>()}};
  states["org.example.Editor"]->push_back(appState("Top", "org.example.Editor"));
  const PropertyListNode archive =
      KeyedArchiver::archiveWithRootObject(Model::archiveSnapshot(states));
  const QByteArray binary = PropertyList::toBinary(archive);
  // One archive in three encodings: binary, XML, and binary inside a zlib stream. Each one must
  // end up as the same binary property list inside gzip.
  for (const QByteArray& bytes : {binary, PropertyList::toXml(archive), zlibCompress(binary)}) {
    SimDesktop fresh;
    writeStore(fresh, bytes);
    Model model;
    EXPECT_EQ(names(model.windowStatesForAppBundleId("org.example.Editor")), QStringList{"Top"});
    EXPECT_TRUE(model.defaultWindowStates()->empty());
    // No change and no save came before this: the load itself queued the rewrite, because the file
    // was not in gzip form.
    model.flush();
    const QByteArray rewritten = readBytes(storePath(fresh));
    EXPECT_TRUE(rewritten.startsWith("\x1f\x8b"));
    EXPECT_EQ(Gzip::inflateOrRaw(rewritten).bytes, binary);
    // An older encoding is not damage, so nothing is logged.
    EXPECT_TRUE(fresh.simLog().lines().isEmpty());
  }
}

// Whatever makes the file unusable, the outcome is the same: its bytes survive under another name,
// the four defaults take its place and one log line says where the old file went.
TEST_F(ModelTest, ADamagedFileIsMovedAsideAndTheDefaultsAreCreated) {
  const QByteArray valid = StoreWriter::fileContents(Model::archiveSnapshot(
      {{"globals", std::make_shared<WindowStateList>(WindowStateList{globalState("G")})}}));
  // Makes an array that contains itself: the root object sits at index 1 of "$objects", and a
  // reference to index 1 is appended to its own elements. A reader that follows references without
  // a check would not come to an end.
  const QByteArray cyclic = [] {
    PropertyListNode a = KeyedArchiver::archiveWithRootObject(ArchiveValue::array({}));
    for (auto& [k, v] : a.dictionary) {
      if (k == "$objects")
        v.array[1].dictionary[0].value.array.push_back(PropertyListNode::makeUid(1));
    }
    return PropertyList::toBinary(a);
  }();
  // The cases fail at different depths: decompression, property list, archive structure, type of
  // the root, type of an element, and size. The garbage is given with its length, 9, because its
  // first byte is zero and would end a C string. The last case is one byte over the inflation
  // limit.
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"truncated gzip", valid.left(valid.size() / 2)},
      {"garbage", QByteArray("\x00\xffgarbage", 9)},
      {"a property list that is not an archive",
       PropertyList::toBinary(PropertyListNode::makeString("x"))},
      {"cyclic references", cyclic},
      {"an archive of something else",
       KeyedArchiver::archivedDataWithRootObject(ArchiveValue::string("x"))},
      {"a list holding text",
       KeyedArchiver::archivedDataWithRootObject(ArchiveValue::dictionary(
           {{ArchiveValue::string("globals"), ArchiveValue::array({ArchiveValue::string("x")})}}))},
      {"inflates beyond bounds", Gzip::compress(QByteArray(Gzip::kMaxInflatedBytes + 1, '\0'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop fresh;
    writeStore(fresh, c.bytes);
    Model model;
    EXPECT_EQ(names(model.defaultWindowStates()).size(), 4);
    model.flush();
    const QStringList aside = QDir(storeDir(fresh)).entryList({"keyEvents.data.damaged-*"});
    // Exactly one file must match, since its name is used by index below.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readBytes(storeDir(fresh) + "/" + aside[0]), c.bytes);
    EXPECT_EQ(storedStates(fresh).value("defaults")->size(), 4u);
    const QStringList log = fresh.simLog().lines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(aside[0])) << log[0].toStdString();
  }
}

// Three starts in quick succession can get the same time in the name, so the names need something
// more to stay distinct. An overwritten name would leave fewer than three files.
TEST_F(ModelTest, DamagedFilesSetAsideInTheSameSecondKeepTheirOwnNames) {
  for (const char* content : {"first", "second", "third"}) {
    writeStore(desk, content);
    // Destroyed at the end of each round, after its writes are finished, so the next writeStore
    // does not race with them. That call overwrites the new defaults with damaged content again.
    Model model;
  }
  const QStringList aside = QDir(storeDir(desk)).entryList({"keyEvents.data.damaged-*"});
  ASSERT_EQ(aside.size(), 3);
  QStringList contents;
  for (const QString& name : aside) contents << readBytes(storeDir(desk) + "/" + name);
  // The folder lists by name, which need not follow the order of creation, so the contents are
  // sorted before they are compared.
  contents.sort();
  EXPECT_EQ(contents, (QStringList{"first", "second", "third"}));
}

TEST_F(ModelTest, WritesReachTheFileInOrderFromSnapshots) {
  Model model;
  const auto state = model.defaultWindowStates()->at(0);
  // Saves far faster than files are written. How many of the snapshots reach the disk is left
  // open; the last one, "199", has to be the final content.
  for (int i = 0; i < 200; ++i) {
    model.setWindowStateName(state, QString::number(i));
    model.save();
  }
  model.setWindowStateName(state, "changed after the last save");  // not in any snapshot
  model.flush();
  EXPECT_EQ(storedStates(desk).value("defaults")->at(0)->windowStateName(), "199");
  // No temporary files are left behind.
  EXPECT_EQ(QDir(storeDir(desk)).entryList(QDir::Files), QStringList{"keyEvents.data"});
}

// Big enough for three-byte offsets in the property list.
TEST_F(ModelTest, ALargeStoreReadsBack) {
  {
    Model model;
    for (int i = 0; i < 1500; ++i) {
      auto s = appState(QString::number(i), "org.example.Editor");
      // The rectangle differs from state to state and includes negative numbers. For i = 1499 it
      // is (1499, -1499, 1799, 400), the value checked at the end.
      s->setOriginalWindowRect(Rect(i, -i, 300 + i, 400));
      model.addWindowState(s);
    }
    model.save();
  }
  const QByteArray plist = Gzip::inflateOrRaw(readBytes(storePath(desk))).bytes;
  // Offsets count within the inflated property list. Two bytes reach up to 65535, so the list has
  // to be larger than 0x10000, or 65536, for the test to cover wider offsets.
  ASSERT_GT(plist.size(), 0x10000);
  Model model;
  // A load that fails is logged and replaced by defaults, so an empty log shows that the file was
  // accepted.
  EXPECT_TRUE(desk.simLog().lines().isEmpty()) << desk.simLog().lines().join('\n').toStdString();
  const WindowStateListView list = model.windowStatesForAppBundleId("org.example.Editor");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1500u);
  EXPECT_EQ(list->back()->windowStateName(), "1499");
  EXPECT_EQ(list->back()->originalWindowRect(), Rect(1499, -1499, 1799, 400));
}

TEST_F(ModelTest, AddingPutsStatesUnderTheirKeyAndRefusesStatesWithoutOne) {
  Model model;
  // Drops whatever the start logged, so that the single line counted below is the refusal.
  desk.simLog().clear();
  // Not global and without a bundle id, so there is no key to file it under.
  auto orphan = appState("Orphan", QString());
  EXPECT_FALSE(model.addWindowState(orphan));
  // The refusal must not leave an empty list behind under a null key.
  EXPECT_EQ(model.windowStates().keys(), QStringList{"defaults"});
  EXPECT_EQ(desk.simLog().lines().size(), 1);

  auto global = globalState("Global without an application");
  EXPECT_TRUE(model.addWindowState(global));
  EXPECT_EQ(model.globalWindowStates()->back(), global);
  auto bound = appState("Bound", "org.example.Editor");
  EXPECT_TRUE(model.addWindowState(bound));
  EXPECT_EQ(model.windowStatesForAppBundleId("org.example.Editor")->back(), bound);
  // allWindowStates shares the lists themselves.
  EXPECT_EQ(model.allWindowStates().value("globals"), model.globalWindowStates());
}

// User defaults are kept apart from the store, in an INI file. The shortcut for the next window is
// read from that file whenever it is asked for, so edits made through a second QSettings object
// show up at once.
TEST_F(ModelTest, UserDefaultsLiveInTheConfigFolderAndDoNotLeakBetweenDesktops) {
  {
    Model model;
    EXPECT_TRUE(Model::userDefaultsPath().startsWith(desk.root() + "/config/Paneward/"));
    EXPECT_FALSE(model.moveToNextWindowKeyEvent());
    EXPECT_FALSE(model.allowWindowStateShortcutsToMoveWindowNextDisplay());
    model.setAllowsMoveWindow(true);
    EXPECT_TRUE(model.allowWindowStateShortcutsToMoveWindowNextDisplay());
    {
      // The inner scope matters: the destructor of QSettings writes pending changes before the
      // model is asked.
      QSettings settings(Model::userDefaultsPath(), QSettings::IniFormat);
      settings.setValue(MoveToNextWindowKeyEventKeyCode, 124);
      settings.setValue(MoveToNextWindowKeyEventKeyModifiers, 0x100000 | 0x40000);
    }
    auto event = model.moveToNextWindowKeyEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->keyCode(), 124u);
    // The two modifier bits combined: 0x100000 | 0x40000 = 0x140000.
    EXPECT_EQ(event->modifierFlags(), 0x140000u);
    EXPECT_NE(model.moveToNextWindowKeyEvent(), event);  // a new one each time
    {
      QSettings settings(Model::userDefaultsPath(), QSettings::IniFormat);
      settings.remove(MoveToNextWindowKeyEventKeyCode);
      settings.remove(MoveToNextWindowKeyEventKeyModifiers);
    }
    // With both keys gone the result is null again, not an event with key code 0, which would be a
    // valid key.
    EXPECT_FALSE(model.moveToNextWindowKeyEvent());
  }
  SimDesktop other;
  Model model;
  // Switched on for the first desktop above, so a true here would mean that the two share their
  // settings.
  EXPECT_FALSE(model.allowWindowStateShortcutsToMoveWindowNextDisplay());
}

// Without a folder the model still works in memory with the four defaults, but no file appears.
TEST_F(ModelTest, WithoutASupportFolderNothingIsReadOrWritten) {
  desk.simFolders().setFailure("permission denied");
  Model model;
  EXPECT_EQ(model.defaultWindowStates()->size(), 4u);
  model.flush();
  EXPECT_FALSE(QFile::exists(storePath(desk)));
  ASSERT_FALSE(desk.simLog().lines().isEmpty());
  // The first line has to be the failed lookup with its reason; more lines may follow.
  EXPECT_EQ(desk.simLog().lines().front(),
            "Error getting application support directory: permission denied");
}

// The folder may come back later in the session (a home on a late mount); the file it
// holds was never read, so the session's saves must not replace it.
TEST_F(ModelTest, AStoreNotReadAtStartIsNotOverwrittenWhenTheFolderComesBack) {
  const QByteArray kept = StoreWriter::fileContents(Model::archiveSnapshot(
      {{"globals", std::make_shared<WindowStateList>(WindowStateList{globalState("Mine")})}}));
  writeStore(desk, kept);
  // Set before the model is built, because the load happens in the constructor.
  desk.simFolders().setFailure("not mounted yet");
  Model model;
  // From here on the folder can be found again, so a save would have somewhere to write. What
  // holds it back is that the file was not read at the start.
  desk.simFolders().setFailure({});
  model.addWindowState(globalState("New"));
  model.save();
  // Tried in addition to save because restoring the defaults writes by a path of its own.
  model.restoreDefaultWindowStates();
  model.flush();
  EXPECT_EQ(readBytes(storePath(desk)), kept);
}

// Counts the change signal for each kind of edit. A successful change sends one signal however
// many steps it takes, and a refused or empty one sends none.
TEST_F(ModelTest, EveryChangeOfTheListsOrOfAStoredStateIsAnnounced) {
  Model model;
  // Waits for the first start's write, so that the bytes kept below are the final ones of that
  // start.
  model.flush();
  QSignalSpy changed(&model, &Model::windowStatesChanged);
  // Runs one change and returns how many signals it caused. The count is taken straight after the
  // call, so the signal has to be sent during the change and not through the event loop.
  auto announced = [&](const std::function<void()>& change) {
    changed.clear();
    change();
    return changed.size();
  };
  auto state = appState("Mine", "org.example.Editor");
  // Small pictures of an unusual size, so that it can be seen below whether the recapture dropped
  // them.
  state->setWindowStateImage(QImage(4, 4, QImage::Format_ARGB32));
  state->setAppIconAndWindowStateImage(QImage(4, 4, QImage::Format_ARGB32));
  const QByteArray written = readBytes(storePath(desk));

  EXPECT_EQ(announced([&] { model.addWindowState(state); }), 1);
  EXPECT_EQ(announced([&] { model.addWindowState(appState("Orphan", QString())); }), 0);
  EXPECT_EQ(announced([&] { model.setWindowStateName(state, "Renamed"); }), 1);
  EXPECT_EQ(announced([&] {
              model.setWindowStateKeyEvent(state,
                                           CarbonKeyEvent::carbonEventWithKeyCode(0, 0x100000));
            }),
            1);
  EXPECT_EQ(announced([&] {
              model.recaptureWindowState(state, Rect(1, 2, 3, 4), Rect(0, 0, 1920, 1080));
            }),
            1);
  EXPECT_EQ(state->windowStateName(), "Renamed");
  ASSERT_TRUE(state->keyEvent());
  EXPECT_EQ(state->keyEvent()->modifierFlags(), 0x100000u);
  EXPECT_EQ(state->originalWindowRect(), Rect(1, 2, 3, 4));
  EXPECT_EQ(state->originalQuartzDisplayBounds(), Rect(0, 0, 1920, 1080));
  // The 4 × 4 pictures are gone; the next ones are made from the new frame.
  EXPECT_EQ(state->windowStateImage().size(), QSizeF(28, 16));
  EXPECT_EQ(state->appIconAndWindowStateImage().height(), 16);
  // Neither adding nor editing writes the file: the flow saves when it finishes.
  model.flush();
  EXPECT_EQ(readBytes(storePath(desk)), written);

  EXPECT_EQ(announced([&] { model.setWindowStateKeyEvent(state, nullptr); }), 1);
  EXPECT_FALSE(state->keyEvent());
  // The state was not added to this model, so editing it changes no list and announces nothing.
  EXPECT_EQ(announced([&] { model.setWindowStateName(globalState("Not stored"), "X"); }), 0);
  EXPECT_EQ(announced([&] { model.save(); }), 0);
  EXPECT_EQ(announced([&] { model.removeWindowState(state); }), 1);  // its list goes too
  // Puts in an empty application list, which removal would not leave behind, so that save has
  // something to drop.
  model.setWindowStates({{"org.example.Empty", std::make_shared<WindowStateList>()}});
  EXPECT_EQ(announced([&] { model.save(); }), 1);  // drops the empty application list
  // The dictionary set above had no "defaults" key either, and save does not add one.
  EXPECT_TRUE(model.windowStates().isEmpty());
  EXPECT_EQ(announced([&] { model.restoreDefaultWindowStates(); }), 1);
  EXPECT_EQ(announced([&] { model.loadWindowStates(); }), 1);
  EXPECT_EQ(announced([&] { model.setWindowStates({}); }), 1);
}

// Permission denied is no damage: the file may well be fine and must survive the session.
TEST_F(ModelTest, AStoreThatCannotBeOpenedIsLeftAloneAndNothingIsSaved) {
  const QByteArray kept = StoreWriter::fileContents(Model::archiveSnapshot(
      {{"globals", std::make_shared<WindowStateList>(WindowStateList{globalState("Mine")})}}));
  writeStore(desk, kept);
  // With mode 0 even the owner cannot open the file.
  ASSERT_EQ(chmod(QFile::encodeName(storePath(desk)).constData(), 0), 0);
  // The folders have to be open to the unprivileged user, or the load would fail on the way to the
  // file and not at the file itself.
  for (const QString& dir : {desk.root(), desk.root() + "/data", storeDir(desk)})
    ASSERT_EQ(chmod(QFile::encodeName(dir).constData(), 0755), 0);
  // Declared outside the scope below because only the construction, and with it the load, runs
  // without privileges; the model is used afterwards as the original user.
  std::unique_ptr<Model> model;
  {
    Unprivileged user;
    // For root the open would succeed and the case could not be tested.
    if (!user.ok()) GTEST_SKIP() << "cannot drop root privileges";
    model = std::make_unique<Model>();
  }
  EXPECT_EQ(model->loadResult(), Model::LoadResult::Unreadable);
  EXPECT_EQ(names(model->defaultWindowStates()).size(), 4);
  // The file does hold a "globals" list; its absence here shows that nothing was read from it.
  EXPECT_FALSE(model->globalWindowStates());
  EXPECT_FALSE(model->savesToFile());
  const QStringList log = desk.simLog().lines();
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].contains(storePath(desk)) && log[0].contains("Permission denied"))
      << log[0].toStdString();
  // The notice kept by the model is the same text as the log line.
  EXPECT_EQ(model->loadNotice(), log[0]);

  // Nothing of the session reaches the file, even now that the process could write it.
  model->addWindowState(globalState("New"));
  model->save();
  model->restoreDefaultWindowStates();
  // Removing saves by itself, so this is one more attempt to write.
  model->removeWindowState(model->defaultWindowStates()->front());
  model->flush();
  // Gives back read access, without which the comparison below would see empty bytes.
  ASSERT_EQ(chmod(QFile::encodeName(storePath(desk)).constData(), 0600), 0);
  EXPECT_EQ(readBytes(storePath(desk)), kept);
  EXPECT_EQ(QDir(storeDir(desk)).entryList(QDir::Files), QStringList{"keyEvents.data"});
  // A save held back on purpose is not a failed one.
  EXPECT_TRUE(model->lastSaveError().isEmpty());
}

// Covers the two restricted kinds of access. Both leave an existing file exactly as it is, even
// where normal access would add defaults, convert the encoding or move the file aside. They differ
// when there is no file: KeepExisting creates it, ReadOnly does not.
TEST_F(ModelTest, AListingOrAReadOnlyStoreNeverChangesAnExistingFile) {
  const QByteArray withoutDefaults = StoreWriter::fileContents(Model::archiveSnapshot(
      {{"globals", std::make_shared<WindowStateList>(WindowStateList{globalState("G")})}}));
  // The application would rewrite this one compressed at once.
  const QByteArray uncompressed = KeyedArchiver::archivedDataWithRootObject(
      Model::archiveSnapshot({{"defaults", std::make_shared<WindowStateList>()}}));
  using Access = Model::FileAccess;
  using Result = Model::LoadResult;
  struct Case {
    const char* name;
    Access access;
    // No value means that the case starts without a store file.
    std::optional<QByteArray> file;
    Result result;
  } cases[] = {
      {"listing, first use", Access::KeepExisting, std::nullopt, Result::NoFile},
      {"listing, no defaults list", Access::KeepExisting, withoutDefaults, Result::Loaded},
      {"listing, uncompressed", Access::KeepExisting, uncompressed, Result::Loaded},
      {"listing, damaged", Access::KeepExisting, QByteArray("garbage"), Result::Damaged},
      {"read-only, first use", Access::ReadOnly, std::nullopt, Result::NoFile},
      {"read-only, no defaults list", Access::ReadOnly, withoutDefaults, Result::Loaded},
      {"read-only, damaged", Access::ReadOnly, QByteArray("garbage"), Result::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop fresh;
    if (c.file) writeStore(fresh, *c.file);
    Model model(c.access);
    EXPECT_EQ(model.loadResult(), c.result);
    // The defaults are there in memory even when the file has no such list or cannot be read.
    EXPECT_TRUE(model.defaultWindowStates());
    // Restoring, adding and saving would each lead to a write with normal access.
    model.restoreDefaultWindowStates();
    model.addWindowState(globalState("New"));
    model.save();
    model.flush();
    if (c.file) {
      EXPECT_FALSE(model.savesToFile());
      EXPECT_EQ(readBytes(storePath(fresh)), *c.file);
      // A single file also means that damaged content was not moved to another name.
      EXPECT_EQ(QDir(storeDir(fresh)).entryList(QDir::Files), QStringList{"keyEvents.data"});
    } else if (c.access == Access::KeepExisting) {
      // First use of the listing creates the defaults file, as the application does.
      EXPECT_EQ(storedStates(fresh).value("defaults")->size(), 4u);
    } else {
      EXPECT_FALSE(QFileInfo::exists(storeDir(fresh)));  // not even the folder is made
    }
    if (c.result == Result::Damaged) {
      ASSERT_EQ(fresh.simLog().lines().size(), 1);
      EXPECT_TRUE(fresh.simLog().lines()[0].contains(storePath(fresh) + " could not be read"));
      // Normal access logs the new name of a damaged file; here the message has to say that it was
      // not moved.
      EXPECT_TRUE(fresh.simLog().lines()[0].endsWith("left in place"));
    } else {
      EXPECT_TRUE(fresh.simLog().lines().isEmpty());
    }
  }
}

TEST_F(ModelTest, AFailedWriteIsReportedOnTheMainThreadAndTheFileKeepsItsContent) {
  Model model;
  // Gets the first start's write out of the way, so that the one that fails is the rename below.
  model.flush();
  const QByteArray before = readBytes(storePath(desk));
  desk.simLog().clear();
  QSignalSpy failed(&model, &Model::saveFailed);
  QSignalSpy cleared(&model, &Model::saveErrorCleared);
  {
    // Writes fail for as long as this object lives. The scope ends before the second save, which
    // is expected to succeed.
    FullDisk full;
    model.setWindowStateName(model.defaultWindowStates()->front(), "Renamed");
    model.save();
    // Delivered by the event loop of the store's thread, without a flush.
    ASSERT_TRUE(failed.wait(10000));
  }
  // One failed write gives one signal, whose first argument is the message that is also kept by
  // the model and logged.
  ASSERT_EQ(failed.size(), 1);
  const QString error = failed.at(0).at(0).toString();
  EXPECT_TRUE(error.contains(storePath(desk))) << error.toStdString();
  EXPECT_EQ(model.lastSaveError(), error);
  EXPECT_EQ(desk.simLog().lines(LogLevel::Error), QStringList{error});
  EXPECT_EQ(readBytes(storePath(desk)), before);
  // The attempt must not leave a partly written temporary file in the folder.
  EXPECT_EQ(QDir(storeDir(desk)).entryList(QDir::Files), QStringList{"keyEvents.data"});
  EXPECT_EQ(cleared.size(), 0);

  // Nothing was edited since the failure, yet this save has to write: a change whose write failed
  // still counts as unsaved.
  model.save();
  model.flush();
  EXPECT_TRUE(model.lastSaveError().isEmpty());
  // Sent once, when the earlier error is overcome.
  EXPECT_EQ(cleared.size(), 1);
  EXPECT_EQ(failed.size(), 1);
  EXPECT_EQ(storedStates(desk).value("defaults")->front()->windowStateName(), "Renamed");
}

// The defaults and one global state per name, each a new object.
WindowStateDictionary withGlobals(const QStringList& globals) {
  // An empty list of names gives a "globals" list that is present but empty.
  auto list = std::make_shared<WindowStateList>();
  for (const QString& name : globals) list->push_back(globalState(name));
  return {{"defaults", Model::makeDefaultWindowStates()}, {"globals", list}};
}

// For example, numbered("Theirs ", 3) gives "Theirs 0", "Theirs 1" and "Theirs 2".
QStringList numbered(const QString& prefix, int count) {
  QStringList out;
  for (int i = 0; i < count; ++i) out << prefix + QString::number(i);
  return out;
}

// Another program replaces the file (a restore from a backup, a sync tool) while some of
// the session's changes are not written yet. The next write finds the other version,
// loads it and makes the session's changes to it again: neither side loses a state.
TEST_F(ModelTest, AFileAnotherProgramReplacedIsJoinedWithTheSessionsChanges) {
  writeStore(desk, fileOf(withGlobals({"Kept", "Edited", "Removed", "Both edited"})));
  Model model;
  model.flush();
  // Copies the pointers, not the states. The reload exchanges the model's lists, and these
  // pointers still lead to the original objects for the edits and the identity checks.
  const WindowStateList ours = *model.globalWindowStates();
  QSignalSpy notices(&model, &Model::storeNotice);
  QSignalSpy reloaded(&model, &Model::windowStatesReloaded);

  auto added = globalState("New");
  model.addWindowState(added);
  // These changes exist only in memory so far, because neither adding nor renaming saves.
  model.setWindowStateName(ours[1], "Renamed");
  model.setWindowStateName(ours[3], "Changed by us");
  replaceStore(desk,
               fileOf(withGlobals(QStringList{"Kept", "Edited", "Removed", "Changed by them"} +
                                  numbered("Theirs ", 20))));
  // The save started by this removal is what meets the other program's file.
  model.removeWindowState(ours[2]);  // saves
  model.flush();

  // In their order; the state both sides changed is there in both versions.
  const QStringList expected = QStringList{"Kept", "Renamed", "Changed by them"} +
                               numbered("Theirs ", 20) + QStringList{"New", "Changed by us"};
  // "Kept" is unchanged, "Edited" takes the session's name, "Removed" stays gone, and the fourth
  // place has their version. Then come their 20 states, and the session's "New" and "Changed by
  // us" follow at the end: 25 in all.
  EXPECT_EQ(names(model.globalWindowStates()), expected);
  EXPECT_EQ(names(storedStates(desk).value("globals")), expected);
  // The session's objects stay where their states stayed.
  EXPECT_EQ(model.globalWindowStates()->at(0), ours[0]);
  EXPECT_EQ(model.globalWindowStates()->at(1), ours[1]);
  // The session's object goes with the session's version at the end; their version in the fourth
  // place is another object.
  EXPECT_EQ(model.globalWindowStates()->back(), ours[3]);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0][0].toString().contains(storePath(desk) + " was changed by another"))
      << notices[0][0].toString().toStdString();
  // Tells listeners once that the lists were exchanged, however many changes were made again.
  EXPECT_EQ(reloaded.size(), 1);
  EXPECT_EQ(QDir(storeDir(desk)).entryList(QDir::Files), QStringList{"keyEvents.data"});
}

// The watch's look at the file: the store's own writes are its own, and another program's
// version, by rename or rewritten in place, is loaded as it is, without a write.
TEST_F(ModelTest, AFileAnotherProgramChangedIsLoadedAndOurOwnWritesAreNot) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced by a rename");
    SimDesktop fresh;
    writeStore(fresh, fileOf(withGlobals({"Kept", "Mine"})));
    Model model;
    QSignalSpy reloaded(&model, &Model::windowStatesReloaded);
    QSignalSpy notices(&model, &Model::storeNotice);
    // The check comes right after the save, when the write may be pending, running or done. In
    // none of these states may the store take its own file for a foreign one.
    for (int i = 0; i < 3; ++i) {
      model.setWindowStateName(model.globalWindowStates()->back(), QString::number(i));
      model.save();
      model.checkStoreFile();
    }
    model.flush();
    // Checks once more when the write is certainly finished. The result of a check may arrive
    // later, so a flush follows.
    model.checkStoreFile();
    model.flush();
    EXPECT_EQ(reloaded.size(), 0);
    const std::shared_ptr<WindowState> kept = model.globalWindowStates()->front();

    const QByteArray theirs = fileOf(withGlobals(QStringList{"Kept"} + numbered("Theirs ", 20)));
    if (inPlace) {
      writeStore(fresh, theirs);
    } else {
      replaceStore(fresh, theirs);
    }
    // Taken after the other program's write and before the check, so an equal version at the end
    // proves that the model did not write in between.
    const struct stat written = statOf(storePath(fresh));
    model.checkStoreFile();
    model.flush();
    EXPECT_EQ(reloaded.size(), 1);
    EXPECT_EQ(names(model.globalWindowStates()), QStringList{"Kept"} + numbered("Theirs ", 20));
    // A state that is the same in both versions keeps its object, so pointers held elsewhere stay
    // valid.
    EXPECT_EQ(model.globalWindowStates()->front(), kept);
    EXPECT_EQ(model.defaultWindowStates()->size(), 4u);
    // Nothing of the session was unsaved, so there was nothing to join and nothing to report.
    EXPECT_EQ(notices.size(), 0);
    EXPECT_TRUE(sameVersion(statOf(storePath(fresh)), written));
    EXPECT_EQ(readBytes(storePath(fresh)), theirs);
  }
}

// A changed file that does not read, or another program's file while this session replaced
// every list, cannot be joined: it is moved aside, and the session's states are written.
TEST_F(ModelTest, AChangedFileThatCannotBeJoinedIsKeptAside) {
  struct Case {
    const char* name;
    // When set, the whole dictionary is exchanged first, which leaves no single changes that could
    // be made again on top of their file.
    bool replaceAll;
    QByteArray theirs;
    // The name tells the two reasons apart: "damaged" for a file that does not read, "external"
    // for a sound one that could not be joined.
    const char* aside;
  } cases[] = {
      {"does not read", false, QByteArray("half a file"), "keyEvents.data.damaged-*"},
      {"every list replaced", true, fileOf(withGlobals({"Theirs"})), "keyEvents.data.external-*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop fresh;
    Model model;
    // The model's own first file has to be on disk before it is replaced; otherwise that write
    // could land on top of the other program's file.
    model.flush();
    QSignalSpy notices(&model, &Model::storeNotice);
    if (c.replaceAll) model.setWindowStates(withGlobals({"Replaced"}));
    model.addWindowState(globalState("Ours"));
    replaceStore(fresh, c.theirs);
    if (!c.replaceAll) {
      // The watch's look changes nothing: the other program may still be writing it.
      model.checkStoreFile();
      model.flush();
      EXPECT_EQ(readBytes(storePath(fresh)), c.theirs);
      EXPECT_EQ(notices.size(), 0);
    }
    // Unlike the check, a save has to settle the matter: the other file is moved aside and the
    // session's states take the name.
    model.save();
    model.flush();
    const QStringList aside = QDir(storeDir(fresh)).entryList({c.aside});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readBytes(storeDir(fresh) + "/" + aside[0]), c.theirs);
    // A first start has no global states, so the first case ends with "Ours" alone; in the second
    // it follows the "Replaced" state that was set before.
    EXPECT_EQ(names(storedStates(fresh).value("globals")),
              c.replaceAll ? QStringList({"Replaced", "Ours"}) : QStringList{"Ours"});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0][0].toString().contains(aside[0]))
        << notices[0][0].toString().toStdString();
  }
}

// A start, a save without a change and the end write nothing; only a change does.
TEST_F(ModelTest, NothingIsWrittenWhenNothingChanged) {
  // Already in the store's own form and with a defaults list, so the load has no reason to rewrite
  // it.
  writeStore(desk, fileOf(withGlobals({"Mine"})));
  const struct stat loaded = statOf(storePath(desk));
  // Lives outside the scope so that it can be compared after the model is destroyed.
  struct stat written {};
  {
    Model model;
    model.flush();
    EXPECT_TRUE(sameVersion(statOf(storePath(desk)), loaded));
    model.save();
    model.flush();
    EXPECT_TRUE(sameVersion(statOf(storePath(desk)), loaded));
    model.setWindowStateName(model.globalWindowStates()->front(), "Renamed");
    model.save();
    model.flush();
    written = statOf(storePath(desk));
    EXPECT_FALSE(sameVersion(written, loaded));
    // A last save without a change; together with the destructor it must leave the version
    // recorded above untouched.
    model.save();
  }
  EXPECT_TRUE(sameVersion(statOf(storePath(desk)), written));
  EXPECT_EQ(names(storedStates(desk).value("globals")), QStringList{"Renamed"});
}

// An unusable data folder (XDG_DATA_HOME=/proc): said at the load, and at each save that
// has something to save, as a failed write is.
TEST_F(ModelTest, WithAnUnusableDataFolderEverySaveIsReported) {
  // Folders cannot be created in /proc, not even by root, so the test needs no change of user.
  desk.simFolders().setRoot("/proc");
  Model model;
  EXPECT_EQ(model.loadResult(), Model::LoadResult::NoFolder);
  EXPECT_TRUE(model.loadNotice().contains("/proc/data/Paneward"))
      << model.loadNotice().toStdString();
  EXPECT_TRUE(desk.simLog().lines(LogLevel::Error).contains(model.loadNotice()));
  // Attached after the load, so only failures of saves are counted.
  QSignalSpy failed(&model, &Model::saveFailed);
  model.addWindowState(globalState("Lost"));
  model.save();
  // Checked without a flush: with no folder to write to, the failure is reported during the call
  // to save.
  ASSERT_EQ(failed.size(), 1);
  const QString error = failed[0][0].toString();
  EXPECT_TRUE(error.contains("/proc/data/Paneward")) << error.toStdString();
  EXPECT_EQ(model.lastSaveError(), error);
  EXPECT_EQ(desk.simLog().lines(LogLevel::Error).back(), error);
  model.save();  // nothing new to save
  model.restoreDefaultWindowStates();
  // One report came from the first save and one from the restore; the save between them had
  // nothing new and stayed silent.
  EXPECT_EQ(failed.size(), 2);
}

// A state open in the edit popover when another program's file changed it: the user's
// edit brings it back beside their version, instead of going nowhere.
TEST_F(ModelTest, AnEditOfAStateAReloadDroppedKeepsIt) {
  writeStore(desk, fileOf(withGlobals({"Open in a popover"})));
  Model model;
  // Holds the object the way an open popover would, so it outlives its place in the list.
  const std::shared_ptr<WindowState> edited = model.globalWindowStates()->front();
  replaceStore(desk, fileOf(withGlobals({"Renamed by them"})));
  model.checkStoreFile();
  model.flush();
  // Their file has no state of the old name, so the reload dropped this one. The rest of the test
  // depends on that.
  ASSERT_FALSE(model.holdsWindowState(edited));
  // The edit puts the dropped object back at the end of its list. A state that was never stored is
  // treated differently: renaming it has no effect on the lists.
  model.setWindowStateName(edited, "Renamed by us");
  model.save();
  model.flush();
  EXPECT_EQ(model.globalWindowStates()->back(), edited);
  EXPECT_EQ(names(storedStates(desk).value("globals")),
            (QStringList{"Renamed by them", "Renamed by us"}));
}

}  // namespace
