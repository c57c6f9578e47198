/*
 * Checks that values survive being archived and read back, that the written objects and bytes come
 * in an exact order, and that malformed input yields an error instead of a value. On the way out
 * an ArchiveValue tree goes through KeyedArchiver to a tree of property-list nodes, then through
 * PropertyList to binary or XML bytes; KeyedUnarchiver turns such bytes back into values. The
 * helpers enter this path at lower levels: handArchive builds the node tree by hand and bplist the
 * raw bytes, so a test can choose the layout itself. A class must be registered before an archive
 * that uses it is read, which the unarchive helper does for WindowState.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <QFile>
#include <functional>
#include <tuple>

#include "archive/ArchiveClassRegistry.h"
#include "archive/BinaryPropertyList.h"
#include "archive/Codable.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "archive/PropertyList.h"
#include "core/WindowState.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace {

using Node = PropertyListNode;
using T = ArchiveValue::Type;

QByteArray sample(const char* name) {
  QFile f(QStringLiteral(PANEWARD_SOURCE_DIR "/tests/unit/archive/data/") + QLatin1String(name));
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that returns one. If the file is missing the test is marked failed and goes on with empty
  // bytes.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return f.readAll();
}

ArchiveValue unarchive(const QByteArray& bytes) {
  QString error;
  // Runs again on each call, so registering the same class repeatedly has to be harmless: the
  // round-trip test comes through here twice.
  WindowState::registerArchiveClass();
  std::optional<ArchiveValue> v = KeyedUnarchiver::unarchiveObjectWithData(bytes, &error);
  EXPECT_TRUE(v.has_value()) << error.toStdString();
  // After a failure the caller gets a default value, so its later expectations still run and
  // report, where value() would throw.
  return v.value_or(ArchiveValue());
}

// An archive in the keyed form, built by hand: `objects` after "$null", root at UID 1.
QByteArray handArchive(std::vector<Node> objects, std::uint64_t root = 1) {
  // "$null" takes index 0, so the first object passed has UID 1, the second UID 2 and so on.
  // Callers write their references by that count, and inserting an object in the middle of a list
  // shifts the UID of those behind it.
  Node all = Node::makeArray();
  all.array.push_back(Node::makeString("$null"));
  for (Node& o : objects) all.array.push_back(std::move(o));
  Node top = Node::makeDictionary();
  top.insert("root", Node::makeUid(root));
  Node archive = Node::makeDictionary();
  archive.insert("$archiver", Node::makeString("NSKeyedArchiver"));
  archive.insert("$version", Node::makeInteger(100000));
  archive.insert("$top", top);
  archive.insert("$objects", all);
  return PropertyList::toBinary(archive);
}

// Builds the entry that an object's "$class" points to. Without a chain the class is taken as a
// direct child of NSObject, so "WindowState" gives the classes WindowState, NSObject.
Node classDescription(const QString& name, QStringList chain = {}) {
  Node d = Node::makeDictionary();
  d.insert("$classname", Node::makeString(name));
  Node classes = Node::makeArray();
  if (chain.isEmpty()) chain = {name, "NSObject"};
  for (const QString& c : chain) classes.array.push_back(Node::makeString(c));
  d.insert("$classes", classes);
  return d;
}

// The class UID is a plain number and is not checked here, which lets tests point it at an entry
// that is absent or is no class description.
Node object(std::uint64_t classUid, std::vector<std::pair<QString, Node>> keys) {
  Node d = Node::makeDictionary();
  for (auto& [k, v] : keys) d.insert(k, v);
  d.insert("$class", Node::makeUid(classUid));
  return d;
}

Node uids(std::initializer_list<std::uint64_t> list) {
  Node a = Node::makeArray();
  for (auto u : list) a.array.push_back(Node::makeUid(u));
  return a;
}

// A binary property list from raw object bytes (references of `refSize` bytes).
QByteArray bplist(const std::vector<QByteArray>& objects, int refSize = 1) {
  // The objects are copied as they stand. `refSize` only goes into the trailer, so the caller must
  // already have encoded its references at that width, high byte first. The first object is always
  // the top one.
  QByteArray out("bplist00");
  std::vector<qsizetype> offsets;
  for (const QByteArray& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const qsizetype tableAt = out.size();
  // The largest offset is below the table's own position, so that position decides the width: one
  // byte below 256, otherwise two. Two bytes are enough only while the objects end before 64 KiB.
  const int offSize = tableAt < 256 ? 1 : 2;
  for (qsizetype off : offsets) {
    // High byte first, as the format wants: an offset of 300 becomes 01 2C.
    if (offSize == 2) out += char(off >> 8);
    out += char(off & 0xFF);
  }
  auto be64 = [&](std::uint64_t v) {
    for (int i = 7; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
  };
  // The trailer is 32 bytes: six zero bytes, the two widths, then the object count, the top
  // object's index and the table's position in 8 bytes each. Tests that read or patch it count
  // from the end of the file, so the order and sizes here matter to them.
  out += QByteArray(6, '\0');
  out += char(offSize);
  out += char(refSize);
  be64(objects.size());
  be64(0);
  be64(static_cast<std::uint64_t>(tableAt));
  return out;
}

// Fills the fields with values that a lossy step would spoil: text with quotes and characters
// outside ASCII, negative and fractional coordinates, a scale of 1/3 that has no exact short
// decimal form, and a negative tag.
std::shared_ptr<WindowState> customState() {
  auto state = WindowState::windowStateIsDefault(false, false);
  state->setPrefersDisplay(true);
  state->setAppBundleId("org.example.Editor");
  state->setAppName("Éditeur \"große\" ✓");
  state->setWindowStateName("Left half");
  state->setOriginalWindowRect(Rect(-1920, 23.5, 960.25, 1057));
  state->setOriginalQuartzDisplayBounds(Rect(-1920, 0, 1920, 1080));
  state->setCenterWindow(true);
  state->setWindowScale(Size{0.65, 1.0 / 3});
  auto event = CarbonKeyEvent::carbonEventWithKeyCode(123, 0x100000 | 0x20000);
  event->setTag(-7);
  state->setKeyEvent(event);
  return state;
}

void expectSameArchivedFields(const WindowState& a, const WindowState& b) {
  EXPECT_EQ(a.isDefault(), b.isDefault());
  EXPECT_EQ(a.isGlobal(), b.isGlobal());
  EXPECT_EQ(a.centerWindow(), b.centerWindow());
  EXPECT_EQ(a.prefersDisplay(), b.prefersDisplay());
  EXPECT_EQ(a.appBundleId(), b.appBundleId());
  // QString compares a null string equal to an empty one, so the line above would miss a nil that
  // came back as "". This one tells them apart.
  EXPECT_EQ(a.appBundleId().isNull(), b.appBundleId().isNull());
  EXPECT_EQ(a.appName(), b.appName());
  EXPECT_EQ(a.windowStateName(), b.windowStateName());
  EXPECT_EQ(a.windowScale(), b.windowScale());
  EXPECT_EQ(a.originalWindowRect(), b.originalWindowRect());
  EXPECT_EQ(a.originalQuartzDisplayBounds(), b.originalQuartzDisplayBounds());
  // Both states must have a key event or both lack one, or the block below would dereference a
  // null pointer. ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(!a.keyEvent(), !b.keyEvent());
  if (a.keyEvent()) {
    EXPECT_EQ(a.keyEvent()->keyCode(), b.keyEvent()->keyCode());
    EXPECT_EQ(a.keyEvent()->modifierFlags(), b.keyEvent()->modifierFlags());
    EXPECT_EQ(a.keyEvent()->tag(), b.keyEvent()->tag());
  }
}

TEST(KeyedArchive, WindowStateRoundTripsInBinaryAndXml) {
  auto withKey = customState();
  auto bare = WindowState::windowStateIsDefault(true, true);  // nulls, zero geometry, no key
  // Pictures are not archived: a read state makes its own.
  withKey->setWindowStateImage(QImage(4, 4, QImage::Format_ARGB32));
  // One state with its fields set and one with hardly any share an archive, so a value leaking
  // from one object into the next would show in the comparison.
  const ArchiveValue root =
      ArchiveValue::array({ArchiveValue::object(withKey), ArchiveValue::object(bare)});
  const Node archive = KeyedArchiver::archiveWithRootObject(root);
  // Both encodings come from the same node tree, so a difference between them lies in the
  // property-list layer and not in the archiver.
  for (const QByteArray& bytes : {PropertyList::toBinary(archive), PropertyList::toXml(archive)}) {
    const ArchiveValue back = unarchive(bytes);
    ASSERT_EQ(back.arrayValue().size(), 2u);
    auto a = std::dynamic_pointer_cast<const WindowState>(back.arrayValue()[0].objectValue());
    auto b = std::dynamic_pointer_cast<const WindowState>(back.arrayValue()[1].objectValue());
    // The cast gives null when the object is of another class, so this must hold before the two
    // are dereferenced.
    ASSERT_TRUE(a && b);
    expectSameArchivedFields(*withKey, *a);
    expectSameArchivedFields(*bare, *b);
    // A loaded key event is unbound until its owner installs it.
    EXPECT_FALSE(a->keyEvent()->target());
    EXPECT_FALSE(a->keyEvent()->action());
    // The picture set before archiving was 4 by 4; a size of 28 by 16 shows that it did not travel
    // with the state.
    EXPECT_EQ(a->windowStateImage().size(), QSizeF(28, 16));
  }
}

// The layout the platform's archiver writes: index order, shared booleans and class
// descriptions, nil as UID 0 with the key kept, inline NS.special, size text by reference.
TEST(KeyedArchive, WritesThePlatformLayout) {
  auto state = WindowState::windowStateIsDefault(true, true);
  state->setWindowStateName("Centered Small");
  state->setCenterWindow(true);
  state->setWindowScale(Size{0.65, 0.65});
  state->setOriginalWindowRect(Rect(0, 0, 1440, 900));
  state->setOriginalQuartzDisplayBounds(Rect(0, 0, 1440, 900));
  state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(21, 0x80000));
  const ArchiveValue root = ArchiveValue::dictionary(
      {{ArchiveValue::string("defaults"), ArchiveValue::array({ArchiveValue::object(state)})},
       {ArchiveValue::string("globals"), ArchiveValue::array()}});
  const Node a = KeyedArchiver::archiveWithRootObject(root);

  EXPECT_EQ(a.find("$archiver")->string, "NSKeyedArchiver");
  EXPECT_EQ(a.find("$version")->integer, 100000u);
  EXPECT_EQ(a.find("$top")->find("root")->type, Node::Type::Uid);
  EXPECT_EQ(a.find("$top")->find("root")->integer, 1u);
  const std::vector<Node>& o = a.find("$objects")->array;
  // Index 0 is "$null". A container gets its index before its contents, and a class description
  // follows the contents of the first object that uses it. So the dictionary is 1, its keys 2 and
  // 3, the first array 4 and the state 5, while the dictionary's own class comes last at 22.
  ASSERT_EQ(o.size(), 23u);
  // A missing key yields the largest 64-bit number, which no expected index equals, so the
  // caller's comparison fails too instead of a null pointer being read.
  auto uidAt = [&](std::size_t i, const char* key) {
    const Node* n = o[i].find(key);
    EXPECT_TRUE(n && n->type == Node::Type::Uid) << i << " " << key;
    return n ? n->integer : ~0ull;
  };
  auto uidList = [&](std::size_t i, const char* key) {
    std::vector<std::uint64_t> out;
    for (const Node& n : o[i].find(key)->array) out.push_back(n.integer);
    return out;
  };
  // Joins the class name and its ancestors into one text to compare, such as
  // "NSValue:NSValue,NSObject".
  auto chain = [&](std::size_t i) {
    QStringList names;
    for (const Node& n : o[i].find("$classes")->array) names << n.string;
    return o[i].find("$classname")->string + ":" + names.join(',');
  };
  EXPECT_EQ(o[0].string, "$null");
  EXPECT_EQ(uidList(1, "NS.keys"), (std::vector<std::uint64_t>{2, 3}));
  // The first value is written with all it contains before the second gets an index: the
  // "defaults" array and its contents take 4 to 20, so the empty "globals" array lands on 21.
  EXPECT_EQ(uidList(1, "NS.objects"), (std::vector<std::uint64_t>{4, 21}));
  EXPECT_EQ(o[2].string, "defaults");
  EXPECT_EQ(o[3].string, "globals");
  EXPECT_EQ(uidList(4, "NS.objects"), (std::vector<std::uint64_t>{5}));
  // The state's keys in their order, every value a reference, $class last.
  QStringList keys;
  for (const auto& [k, v] : o[5].dictionary) keys << k;
  EXPECT_EQ(
      keys,
      (QStringList{"WindowState.PrefersDisplay", "WindowState.IsGlobal", "WindowState.AppBundleId",
                   "WindowState.AppName", "WindowState.OriginalWindowRect",
                   "WindowState.OriginalQuartzDisplayBounds", "WindowState.WindowStateName",
                   "WindowState.IsDefault", "WindowState.CenterWindow", "WindowState.WindowScale",
                   "WindowState.KeyEvent", "$class"}));
  // The first false and the first true met each get an entry, here 6 and 7. IsDefault and
  // CenterWindow are true as well and point back at 7.
  EXPECT_EQ(uidAt(5, "WindowState.PrefersDisplay"), 6u);
  EXPECT_EQ(uidAt(5, "WindowState.IsGlobal"), 7u);
  // The bundle identifier and the application name were never set, so both point at the nil entry
  // while their keys stay in the dictionary.
  EXPECT_EQ(uidAt(5, "WindowState.AppBundleId"), 0u);
  EXPECT_EQ(uidAt(5, "WindowState.AppName"), 0u);
  EXPECT_EQ(uidAt(5, "WindowState.OriginalWindowRect"), 8u);
  EXPECT_EQ(uidAt(5, "WindowState.OriginalQuartzDisplayBounds"), 9u);
  EXPECT_EQ(uidAt(5, "WindowState.WindowStateName"), 10u);
  EXPECT_EQ(uidAt(5, "WindowState.IsDefault"), 7u);
  EXPECT_EQ(uidAt(5, "WindowState.CenterWindow"), 7u);
  EXPECT_EQ(uidAt(5, "WindowState.WindowScale"), 11u);
  // The jump from 11 to 14 is the scale's own contents: 11 is the value object, 12 its text and 13
  // its class description.
  EXPECT_EQ(uidAt(5, "WindowState.KeyEvent"), 14u);
  EXPECT_EQ(uidAt(5, "$class"), 19u);
  EXPECT_EQ(o[6].type, Node::Type::Bool);
  EXPECT_FALSE(o[6].boolean);
  EXPECT_TRUE(o[7].boolean);
  EXPECT_EQ(o[8].string, "{{0, 0}, {1440, 900}}");
  // The two rectangles are equal and still get an entry each; unlike booleans, their texts are not
  // shared at this level.
  EXPECT_EQ(o[9].string, "{{0, 0}, {1440, 900}}");
  EXPECT_EQ(o[10].string, "Centered Small");
  EXPECT_EQ(o[11].find("NS.special")->type, Node::Type::Integer);
  EXPECT_EQ(o[11].find("NS.special")->integer, 2u);
  EXPECT_EQ(uidAt(11, "NS.sizeval"), 12u);
  // Seventeen significant digits are what it takes for any double to read back as the same double,
  // hence the long form of 0.65.
  EXPECT_EQ(o[12].string, "{0.65000000000000002, 0.65000000000000002}");
  EXPECT_EQ(chain(13), "NSValue:NSValue,NSObject");
  EXPECT_EQ(uidAt(14, "keyCode"), 15u);
  EXPECT_EQ(uidAt(14, "modifierFlags"), 16u);
  EXPECT_EQ(uidAt(14, "tag"), 17u);
  EXPECT_EQ(o[15].integer, 21u);
  EXPECT_EQ(o[16].integer, 0x80000u);
  // A tag of zero is written out like any other number, not left away as a default.
  EXPECT_EQ(o[17].integer, 0u);
  EXPECT_EQ(chain(18), "CarbonKeyEvent:CarbonKeyEvent,NSObject");
  EXPECT_EQ(chain(19), "WindowState:WindowState,NSObject");
  EXPECT_EQ(chain(20), "NSMutableArray:NSMutableArray,NSArray,NSObject");
  EXPECT_EQ(uidList(21, "NS.objects"), std::vector<std::uint64_t>{});
  // The second array points at the class description written after the first one, so entry 20
  // serves both.
  EXPECT_EQ(uidAt(21, "$class"), 20u);
  EXPECT_EQ(chain(22), "NSMutableDictionary:NSMutableDictionary,NSDictionary,NSObject");
}

TEST(KeyedArchive, MissingKeysAndInlineScalarsDecode) {
  // A state with no keys at all, and one whose key event has only "keyCode", stored
  // inline as encodeInteger: writes it, beside an inline boolean.
  const ArchiveValue root = unarchive(handArchive({
      object(7, {{"NS.objects", uids({3, 4})}}),
      classDescription("WindowState"),
      object(2, {}),
      object(2, {{"WindowState.IsGlobal", Node::makeBool(true)},
                 {"WindowState.KeyEvent", Node::makeUid(5)}}),
      object(6, {{"keyCode", Node::makeInteger(18)}}),
      classDescription("CarbonKeyEvent"),
      classDescription("NSArray"),
  }));
  // The objects count from UID 1: the list is 1, the WindowState class 2, the states 3 and 4, the
  // key event 5 and the two remaining classes 6 and 7.
  ASSERT_EQ(root.arrayValue().size(), 2u);
  // The class is NSArray and not NSMutableArray, and the value read must keep that difference.
  EXPECT_FALSE(root.isMutable());
  auto empty = std::dynamic_pointer_cast<const WindowState>(root.arrayValue()[0].objectValue());
  ASSERT_TRUE(empty);
  // Keys that are absent must leave the fields as a newly constructed state has them.
  expectSameArchivedFields(*empty, WindowState());
  auto keyed = std::dynamic_pointer_cast<const WindowState>(root.arrayValue()[1].objectValue());
  ASSERT_TRUE(keyed && keyed->keyEvent());
  EXPECT_TRUE(keyed->isGlobal());
  EXPECT_EQ(keyed->keyEvent()->keyCode(), 18u);
  EXPECT_EQ(keyed->keyEvent()->modifierFlags(), 0u);
  EXPECT_EQ(keyed->keyEvent()->tag(), 0);
}

TEST(KeyedArchive, NumberKeyedDictionaryAndScalarsRoundTrip) {
  // The same event object is put under two number keys, 18 + 0x80000 = 524306 and 1, to see
  // whether the reader gives back one object or two.
  auto event = CarbonKeyEvent::carbonEventWithKeyCode(18, 0x80000);
  const ArchiveValue root = ArchiveValue::dictionary({
      {ArchiveValue::unsignedInteger(18 + 0x80000), ArchiveValue::object(event)},
      {ArchiveValue::unsignedInteger(1), ArchiveValue::object(event)},  // shared, written once
      {ArchiveValue::string("neg"), ArchiveValue::integer(-2)},
      {ArchiveValue::string("big"), ArchiveValue::unsignedInteger(0x7FFFFFFFFFFFFFFFull)},
      {ArchiveValue::string("real"), ArchiveValue::real(0.65)},
      {ArchiveValue::string("data"), ArchiveValue::data("\x00\x01", true)},
      {ArchiveValue::string("text"), ArchiveValue::string("mutable", true)},
      {ArchiveValue::string("range"), ArchiveValue::range(3, 9)},
      {ArchiveValue::string("point"), ArchiveValue::point(Point{1.5, -2})},
      {ArchiveValue::string("nil"), ArchiveValue::null()},
      // The nil entry's own text, as a key and as a value, is still text.
      {ArchiveValue::string("$null"), ArchiveValue::string("$null")},
  });
  const ArchiveValue back = unarchive(KeyedArchiver::archivedDataWithRootObject(root));
  // Compares pointers: both keys must lead to one object, not to two equal copies.
  EXPECT_EQ(back.value(18 + 0x80000).objectValue(), back.value(1).objectValue());
  EXPECT_EQ(back.value("neg").integerValue(), -2);
  // This is the largest number that still fits a signed 64-bit integer, so it has to come back
  // without changing sign.
  EXPECT_EQ(back.value("big").unsignedIntegerValue(), 0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(back.value("real").doubleValue(), 0.65);
  EXPECT_EQ(back.value("data"), ArchiveValue::data("\x00\x01", true));
  EXPECT_EQ(back.value("text"), ArchiveValue::string("mutable", true));
  EXPECT_EQ(back.value("range"), ArchiveValue::range(3, 9));
  EXPECT_EQ(back.value("point"), ArchiveValue::point(Point{1.5, -2}));
  // A missing key could also read as null, so the presence of the key is checked on its own.
  EXPECT_TRUE(back.contains("nil"));
  EXPECT_TRUE(back.value("nil").isNull());
  EXPECT_EQ(back.value("$null"), ArchiveValue::string("$null"));
}

TEST(KeyedArchive, PropertyListsWithWideReferencesReadBack) {
  // More objects than two-byte references can name.
  Node list = Node::makeArray();
  // The multiples of 7 are all different. Equal scalars are written once, so repeated values would
  // bring the object count back below the limit this test has to cross.
  for (std::uint64_t i = 0; i < 70000; ++i) list.array.push_back(Node::makeInteger(i * 7));
  QString error;
  const std::optional<Node> back = PropertyList::fromData(PropertyList::toBinary(list), &error);
  ASSERT_TRUE(back) << error.toStdString();
  ASSERT_EQ(back->array.size(), 70000u);
  EXPECT_EQ(back->array.back().integer, 69999u * 7);
}

// The platform writer's layout byte by byte: the top object first, then depth first with a
// dictionary's keys before its values; equal scalars once; the smallest widths; integers
// unsigned up to 4 bytes and negative ones in 8; reals in 8; text ASCII or UTF-16.
TEST(KeyedArchive, BinaryPropertyListBytes) {
  Node list = Node::makeArray();
  for (const Node& n :
       {Node::makeInteger(1), Node::makeInteger(static_cast<std::uint64_t>(-1)),
        Node::makeReal(0.5), Node::makeString("x"), Node::makeString(QString(QChar(0xE9))),
        Node::makeUid(300), Node::makeBool(true)})
    list.array.push_back(n);
  // "x" stands both in the list and under "b", so the bytes below must hold it once, as object 7,
  // with two references to it.
  Node root = Node::makeDictionary();
  root.insert("a", list);
  root.insert("b", Node::makeString("x"));
  const QByteArray expected = QByteArray::fromHex(
      "62706c6973743030"  // bplist00
      "d20102"
      "0307"  // 0: {keys 1 2, values 3 7}
      "5161"
      "5162"  // 1 "a", 2 "b"
      "a7040506070809"
      "0a"  // 3: [4 .. 10]
      "1001"
      "13ffffffffffffffff"  // 4: 1, 5: -1
      "233fe0000000000000"  // 6: 0.5
      "5178"
      "6100e9"
      "81012c"
      "09"                      // 7 "x" (once), 8 "é", 9 UID 300, 10 true
      "080d0f11191b242d2f3235"  // offsets, one byte each
      "000000000000"
      "01"
      "01"  // offset and reference sizes
      "000000000000000b"
      "0000000000000000"
      "0000000000000036");
  // The offsets can be traced by hand: the root starts at 8 after the header and takes 5 bytes, so
  // "a" is at 0x0D and "b" at 0x0F. The last object, at 0x35, is one byte long, which puts the
  // table at 0x36. Comparing as hex keeps a failure readable.
  EXPECT_EQ(PropertyList::toBinary(root).toHex(), expected.toHex());
  // Widths grow with the object count and the table's position.
  for (const auto& [count, refSize, offsetSize] :
       {std::tuple{254, 1, 2}, {255, 2, 2}, {70000, 4, 4}}) {
    // The array itself is an object too, so 254 integers make 255 objects with one-byte
    // references, and one more makes 256 and moves to two. Each integer takes 3 bytes here, so
    // even 254 of them push the table past 255 and need two-byte offsets. Beyond 65535 the width
    // goes straight to 4, never 3.
    Node many = Node::makeArray();
    for (int i = 0; i < count; ++i) many.array.push_back(Node::makeInteger(1000 + i));
    const QByteArray bytes = PropertyList::toBinary(many);
    // The last 24 bytes are three 8-byte numbers; just before them stands the reference size and
    // before that the offset size.
    EXPECT_EQ(bytes[bytes.size() - 25], char(refSize)) << count;
    EXPECT_EQ(bytes[bytes.size() - 26], char(offsetSize)) << count;
    const std::optional<Node> back = PropertyList::fromData(bytes, nullptr);
    ASSERT_TRUE(back) << count;
    EXPECT_EQ(back->array.at(count - 1).integer, std::uint64_t(1000 + count - 1));
  }
}

// Store files written before (by libplist) have 3-byte references and offsets once they
// hold more than 65535 objects and 64 KiB; they still read.
TEST(KeyedArchive, ArchivesWithThreeByteWidthsRead) {
  ArchiveValue::Array numbers;
  // The numbers differ from one another, so none are merged and the count stays above 65535. They
  // start at -3, which brings one negative number into the file.
  for (std::int64_t i = 0; i < 70000; ++i) numbers.push_back(ArchiveValue::integer(i * 7 - 3));
  const Node archive = KeyedArchiver::archiveWithRootObject(ArchiveValue::array(numbers));
  // A std::function, because the lambda calls itself for the children of arrays and dictionaries.
  std::function<plist_t(const Node&)> toPlist = [&](const Node& n) -> plist_t {
    switch (n.type) {
      case Node::Type::Integer:
        return plist_new_uint(n.integer);
      case Node::Type::String:
        return plist_new_string(n.string.toUtf8().constData());
      case Node::Type::Uid:
        return plist_new_uid(n.integer);
      case Node::Type::Array: {
        plist_t a = plist_new_array();
        // Appending hands the child over to the array, as setting an item does for a dictionary,
        // so freeing the root later frees the whole tree and no child may be freed alone.
        for (const Node& c : n.array) plist_array_append_item(a, toPlist(c));
        return a;
      }
      case Node::Type::Dictionary: {
        plist_t d = plist_new_dict();
        for (const auto& [k, v] : n.dictionary)
          plist_dict_set_item(d, k.toUtf8().constData(), toPlist(v));
        return d;
      }
      default:
        // Only the node types handled above are expected in this archive. Another one fails the
        // test, and the boolean merely gives the caller a valid node to attach.
        ADD_FAILURE() << "unexpected node type";
        return plist_new_bool(0);
    }
  };
  plist_t tree = toPlist(archive);
  char* buf = nullptr;
  uint32_t len = 0;
  plist_to_bin(tree, &buf, &len);
  plist_free(tree);
  // QByteArray makes its own copy here, so libplist's buffer can be released right after, with the
  // function libplist provides for it.
  const QByteArray bytes(buf, static_cast<qsizetype>(len));
  plist_to_bin_free(buf);
  // Makes sure that libplist really chose 3-byte widths; with other widths the read below would
  // pass without testing them.
  ASSERT_EQ(bytes[bytes.size() - 26], char(3));  // offsets
  ASSERT_EQ(bytes[bytes.size() - 25], char(3));  // references
  EXPECT_EQ(unarchive(bytes), ArchiveValue::array(numbers));
}

// A trailer may claim far more objects than the file holds (all offsets pointing at one
// byte); such a list is refused before anything is sized by that count.
TEST(KeyedArchive, PropertyListsClaimingMoreObjectsThanTheyHoldAreRefused) {
  constexpr std::uint64_t kClaimed = 100000;
  // The single object, true, is at offset 8, so the table starts at 9.
  QByteArray bytes("bplist00\x09");
  const auto tableAt = static_cast<std::uint64_t>(bytes.size());
  // The table really has 100000 entries, all naming offset 8, so it fits the file and its offsets
  // are valid. What gives the list away is that one byte of object data cannot hold that many
  // objects.
  bytes += QByteArray(static_cast<qsizetype>(kClaimed), '\x08');
  bytes += QByteArray(6, '\0');
  bytes += char(1);  // offset size
  bytes += char(4);  // reference size
  // The order is that of the trailer: object count, index of the top object, position of the
  // table.
  for (std::uint64_t v : {kClaimed, std::uint64_t{0}, tableAt}) {
    for (int i = 7; i >= 0; --i) bytes += char((v >> (8 * i)) & 0xFF);
  }
  QString error;
  EXPECT_FALSE(PropertyList::fromData(bytes, &error).has_value());
  EXPECT_FALSE(error.isEmpty());
}

// Archives written by the platform's own archiver.
TEST(KeyedArchive, DecodesPlatformSamples) {
  EXPECT_EQ(unarchive(sample("scf-NSKeyedUnarchiver-RectTest.plist")),  // XML, CF$UID
            ArchiveValue::rect(Rect(400, 300, 200, 300)));

  // The root's key in "$top" is not "root" in this sample, so the reader must not depend on that
  // name.
  const ArchiveValue dict = unarchive(sample("goios-dict.bin"));  // root under "$0"
  EXPECT_FALSE(dict.isMutable());
  EXPECT_EQ(dict.value("int").integerValue(), 1);
  EXPECT_EQ(dict.value("string").stringValue(), "string");
  const ArchiveValue list = dict.value("array");
  EXPECT_TRUE(list.isMutable());
  EXPECT_EQ(list,
            ArchiveValue::array({ArchiveValue::boolean(true), ArchiveValue::string("Hello, World!"),
                                 ArchiveValue::integer(42)}));

  const ArchiveValue audit = unarchive(sample("goios-nsvalue.bin"));
  // The sample wraps its values in several dictionaries that each use the key "Value", so the path
  // goes down through them one at a time.
  const ArchiveValue values = audit.value("Value").arrayValue().at(0).value("Value").value("Value");
  EXPECT_EQ(values.value("ElementRectValue_v1").value("Value"),
            ArchiveValue::rect(Rect(146.33333333333337, 728.33333333333337, 135.66666666666663,
                                    69.666666666666629)));
  EXPECT_EQ(values.value("FontSizeValue_v1").value("Value"), ArchiveValue::real(0));
  EXPECT_EQ(values.value("IssueClassificationValue_v1").value("Value").integerValue(), 1000);
  EXPECT_EQ(values.value("AuditElementValue_v1")
                .value("Value")
                .value("Value")
                .value("PlatformElementValue_v1")
                .value("Value")
                .dataValue()
                .size(),
            20);

  // Classes of other programs decode once registered.
  ArchiveClassRegistry::shared().registerClass("Note", [](KeyedUnarchiver& c) {
    return ArchiveValue::dictionary({
        {ArchiveValue::string("title"), c.decodeObjectForKey("title")},
        {ArchiveValue::string("author"), c.decodeObjectForKey("author")},
        {ArchiveValue::string("date"), ArchiveValue::integer(c.decodeIntegerForKey("date"))},
        {ArchiveValue::string("published"), ArchiveValue::boolean(c.decodeBoolForKey("published"))},
        {ArchiveValue::string("array"), c.decodeObjectForKey("array")},
    });
  });
  const ArchiveValue note = unarchive(sample("mw-note.plist"));
  EXPECT_EQ(note.value("title").stringValue(), "Some cool title");
  EXPECT_EQ(note.value("author").stringValue(), "Michael Wright");
  EXPECT_EQ(note.value("date").integerValue(), 2025);
  EXPECT_TRUE(note.value("published").boolValue());
  // The final false asks for an immutable array, unlike the mutable list in the earlier sample.
  EXPECT_EQ(note.value("array"),
            ArchiveValue::array({ArchiveValue::string("Hello, World!"), ArchiveValue::integer(42),
                                 ArchiveValue::boolean(true)},
                                false));

  // The base of a URL is itself a URL, so decoding it calls this function again and the result is
  // an array within an array.
  ArchiveClassRegistry::shared().registerClass("NSURL", [](KeyedUnarchiver& c) {
    return ArchiveValue::array(
        {c.decodeObjectForKey("NS.base"), c.decodeObjectForKey("NS.relative")});
  });
  ArchiveClassRegistry::shared().registerClass(
      "NSUUID", [](KeyedUnarchiver& c) { return c.decodeObjectForKey("NS.uuidbytes"); });
  const ArchiveValue complex = unarchive(sample("scf-NSKeyedUnarchiver-ComplexTest.plist"));
  const ArchiveValue::Array& array = complex.value("array").arrayValue();
  // The elements are read by index below, so the size has to be right first.
  ASSERT_EQ(array.size(), 4u);
  EXPECT_TRUE(array[0].isNull());  // NSNull
  EXPECT_EQ(array[1].stringValue(), "hello");
  EXPECT_EQ(array[2].integerValue(), 34545);
  EXPECT_EQ(array[3].value("key").stringValue(), "val");
  EXPECT_EQ(complex.value("string").stringValue(), "hello");
  const ArchiveValue::Array& url = complex.value("url").arrayValue();
  ASSERT_EQ(url.size(), 2u);
  EXPECT_EQ(url[1].stringValue(), "index.xml");
  EXPECT_TRUE(url[0].arrayValue().at(0).isNull());  // the base's nil base: UID 0
  EXPECT_EQ(url[0].arrayValue().at(1).stringValue(), "https://www.swift.org");
  EXPECT_EQ(complex.value("uuid").dataValue().size(), 16);
}

// A plain value whose parts are shared (each array holds the next one twice: 2^40 arrays
// once expanded) is converted once per part and shares them, in time linear in the file.
TEST(KeyedArchive, SharedPlainPartsDecodeOnce) {
  // Object 0 is the archive dictionary: keys 1 to 4, values 5 to 8. Object 7 is "$top", whose
  // "root" is UID 1, and object 8 is "$objects", holding objects 11 and 12. UID 1 therefore means
  // object 12, the first array added by the loop below. The UID counts within "$objects", while
  // the references count objects of the file.
  std::vector<QByteArray> o = {"\xD4\x01\x02\x03\x04\x05\x06\x07\x08",
                               "\x59$archiver",
                               "\x58$version",
                               "\x54$top",
                               "\x58$objects",
                               "\x5F\x10\x0FNSKeyedArchiver",
                               QByteArray("\x12\x00\x01\x86\xA0", 5),
                               "\xD1\x09\x0A",
                               "\xA2\x0B\x0C",
                               "\x54root",
                               "\x80\x01",
                               "\x55$null"};
  // Array i is object 12 + i and names object 13 + i twice. The last one, object 51, names object
  // 52, the boolean added after the loop.
  for (int i = 0; i < 40; ++i) o.push_back(QByteArray("\xA2") + char(13 + i) + char(13 + i));
  o.push_back("\x09");
  const ArchiveValue root = unarchive(bplist(o));
  ArchiveValue v = root;
  for (int depth = 0; depth < 40; ++depth) {
    ASSERT_EQ(v.arrayValue().size(), 2u) << depth;
    // Comparing addresses shows that both elements share one array; equal contents would not prove
    // it.
    EXPECT_EQ(&v.arrayValue()[0].arrayValue(), &v.arrayValue()[1].arrayValue()) << depth;
    // Following one branch takes 40 steps. Comparing both at every level would visit the expanded
    // tree.
    v = v.arrayValue()[0];
  }
  EXPECT_EQ(v, ArchiveValue::boolean(true));
}

// A dictionary key marked ASCII is read as UTF-8, as every such text is: a key is found
// exactly when its text as read is the one asked for, whatever bytes it holds.
TEST(KeyedArchive, KeysMarkedAsciiAreFoundByTheirTextAsRead) {
  // `bytes` is the key as stored, `asked` the text looked up, and `found` whether the two must
  // match once the bytes are read as UTF-8.
  struct Case {
    QByteArray bytes;
    QString asked;
    bool found;
  } cases[] = {
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "xbc", false},
      {"abc", "ab", false},
      {"abc", "abcd", false},
      {"", "", true},
      {"", "a", false},
      {"caf\xC3\xA9", QString::fromUtf8("caf\xC3\xA9"), true},
      {"caf\xC3\xA9", "cafe", false},
      {"caf\xC3\xA9", "cax", false},
      {"\xC3\xA9t\xC3\xA9", QString::fromUtf8("\xC3\xA9t\xC3\xA9"), true},
      // As many units as bytes, and not the bytes' text.
      {"\xC3\xA9", QString::fromLatin1("\xC3\xA9"), false},
      {"a\xFF", QStringLiteral("a") + QChar(0xFFFD), true},
      {"a\xFF", "a", false},
  };
  for (const Case& c : cases) {
    // The marker's low four bits hold the length only up to 14; 15 means that a separate length
    // follows. A three-byte key gets the marker 0x53.
    ASSERT_LT(c.bytes.size(), 15);
    const QByteArray list =
        bplist({"\xD1\x01\x02", char(0x50 | c.bytes.size()) + c.bytes, QByteArray("\x10\x07", 2)});
    QString error;
    const std::optional<BinaryPropertyList> plist = BinaryPropertyList::open(list, &error);
    ASSERT_TRUE(plist) << error.toStdString();
    const BinaryPropertyList::Object dictionary = plist->object(plist->top());
    // Looks the key up in the file's own bytes, without converting the list to nodes first.
    EXPECT_EQ(plist->find(dictionary, c.asked).has_value(), c.found)
        << c.bytes.toHex().toStdString() << " asked " << c.asked.toStdString();
    // Decodes the key in full and compares that text, which ties the lookup to the ordinary
    // reading of text and also checks the table's own `found` column.
    EXPECT_EQ(c.found, plist->string(plist->object(1)) == c.asked) << c.bytes.toHex().toStdString();
  }
}

TEST(KeyedArchive, HostileInputFailsCleanly) {
  const Node dictClass = classDescription("NSMutableDictionary");
  const Node arrayClass = classDescription("NSMutableArray");
  QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 100000; ++i) deepXml += "<array>";
  // Archive-level nesting: each array holds the next.
  std::vector<Node> chain;
  // Objects 1 to 400 each hold the next, 401 is the text at the end and 402 the class they share.
  // The references are all valid, so only the depth is wrong with this archive.
  for (std::uint64_t i = 1; i <= 400; ++i)
    chain.push_back(object(402, {{"NS.objects", uids({i + 1})}}));
  chain.push_back(Node::makeString("end"));
  chain.push_back(arrayClass);
  // Property-list nesting: object i is [i + 1].
  std::vector<QByteArray> deep;
  // Object 255 already refers to 256, so the references take two bytes, and the list must be
  // passed to bplist with a reference size of 2.
  for (int i = 0; i < 300; ++i)
    deep.push_back(QByteArray("\xA1") + char((i + 1) >> 8) + char(i + 1));
  deep.push_back("\x09");
  // Every object twice the one after it: 2^40 nodes once expanded.
  std::vector<QByteArray> bomb;
  // Only 41 small objects, so the size of the file gives no warning. The answer has to come
  // without visiting each node of the expanded tree.
  for (int i = 0; i < 40; ++i) bomb.push_back(QByteArray("\xA2") + char(i + 1) + char(i + 1));
  bomb.push_back("\x09");
  // The smallest list: 8 bytes of header, one object, one offset and the 32-byte trailer, 42 bytes
  // in all.
  const QByteArray small = bplist({"\x09"});
  // Overwrites bytes at a distance from the end, leaving the length as it was. Distance 8 is the
  // table's position, 16 the top object, 24 the object count, 26 the offset size and 33 the single
  // offset in the table.
  auto patched = [&](qsizetype fromEnd, QByteArray bytes) {
    QByteArray b = small;
    b.replace(b.size() - fromEnd, bytes.size(), bytes);
    return b;
  };

  // UIDs in the hand-built archives count from 1 in the order listed. In the two-object cycle,
  // object 1 holds 2, object 2 holds 1, and 3 is their class. In the raw lists, the huge element
  // count is 2^40 and the huge string length 2^63 - 1, so adding an offset to the latter overflows
  // a signed 64-bit number.
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"garbage", QByteArray("not a property list at all, just text")},
      {"plist that is not an archive", PropertyList::toBinary(Node::makeString("hello"))},
      {"wrong version",
       [&] {
         // Starts from an archive the archiver wrote itself and alters only the version, so
         // nothing else can be the reason for the refusal.
         Node a = KeyedArchiver::archiveWithRootObject(ArchiveValue::integer(1));
         for (auto& [k, v] : a.dictionary)
           if (k == "$version") v.integer = 99;
         return PropertyList::toBinary(a);
       }()},
      {"root UID out of range", handArchive({Node::makeString("x")}, 50)},
      {"element UID out of range",
       handArchive({object(2, {{"NS.objects", uids({99})}}), arrayClass})},
      {"class UID out of range", handArchive({object(77, {})})},
      {"object refers to itself",
       handArchive({object(2, {{"NS.objects", uids({1})}}), arrayClass})},
      {"two objects in a cycle", handArchive({object(3, {{"NS.objects", uids({2})}}),
                                              object(3, {{"NS.objects", uids({1})}}), arrayClass})},
      {"archive nested too deep", handArchive(chain)},
      {"unknown class", handArchive({object(2, {}), classDescription("NSSecretThing")})},
      {"class reference to a non-description", handArchive({object(1, {})})},
      {"keys and values of different counts",
       handArchive({object(3, {{"NS.keys", uids({2})}, {"NS.objects", uids({})}}),
                    Node::makeString("k"), dictClass})},
      {"dictionary key that is a list",
       handArchive({object(3, {{"NS.keys", uids({4})}, {"NS.objects", uids({2})}}),
                    Node::makeString("k"), dictClass, object(5, {{"NS.objects", uids({})}}),
                    arrayClass})},
      {"window state with a number for text",
       handArchive({object(3, {{"WindowState.AppName", Node::makeUid(2)}}), Node::makeInteger(5),
                    classDescription("WindowState")})},
      {"window state with a number for its key event",
       handArchive({object(3, {{"WindowState.KeyEvent", Node::makeUid(2)}}), Node::makeInteger(5),
                    classDescription("WindowState")})},
      {"key event with text for its key code",
       handArchive({object(3, {{"keyCode", Node::makeUid(2)}}), Node::makeString("18"),
                    classDescription("CarbonKeyEvent")})},
      {"XML nested too deep", deepXml},
      {"text with a NUL", bplist({QByteArray("\x52\x61\x00", 3)})},
      {"dictionary key with a NUL",
       bplist({"\xD1\x01\x02", QByteArray("\x62\x00\x61\x00\x00", 5), "\x09"})},
      {"plist nested too deep", bplist(deep, 2)},
      {"plist that expands beyond bounds", bplist(bomb)},
      {"plist array that holds itself", bplist({QByteArray("\xA1\x00", 2)})},
      {"huge element count", bplist({QByteArray("\xAF\x13\x00\x00\x01\x00\x00\x00\x00\x00", 10)})},
      {"huge string length", bplist({QByteArray("\x5F\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)})},
      {"reference past the object count", bplist({"\xA1\x05"})},
      {"dictionary key that is not text", bplist({"\xD1\x01\x01", "\x10\x01"})},
      {"truncated", small.left(small.size() - 1)},
      {"offset table past the end", patched(8, QByteArray("\x00\x00\x00\x00\x00\x00\x10\x00", 8))},
      {"top object past the count", patched(16, QByteArray("\x00\x00\x00\x00\x00\x00\x00\x05", 8))},
      {"object count past the table",
       patched(24, QByteArray("\x00\x00\x00\x00\x00\x01\x00\x00", 8))},
      {"offset size of 3", patched(26, QByteArray("\x03", 1))},
      {"offset into the trailer", patched(33, QByteArray("\x30", 1))},
  };
  for (const Case& c : cases) {
    QString error;
    // Calls the unarchiver directly, because the unarchive helper counts a refusal as a test
    // failure. A refusal needs both signs: no value, and an error text for the caller to show.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(c.bytes, &error).has_value()) << c.name;
    EXPECT_FALSE(error.isEmpty()) << c.name;
  }
}

}  // namespace
