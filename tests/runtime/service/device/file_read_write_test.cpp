// Whole-file reading and writing, descriptors, encodings and the "Sync" shapes.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "device_test_bed.h"
#include "service/file_service.h"

namespace device_test {
namespace {

using veltor::service::FileService;
using veltor::util::ApiResult;

class FileReadWrite : public ::testing::Test {
 protected:
  AppletRoot root_;
};

// All cases write the same path, so each one also shows that the previous content was replaced.
// Nothing here makes usr/a/b beforehand; the write itself has to create the parents.
TEST_F(FileReadWrite, WriteAndReadInEveryEncoding) {
  struct Case {
    const char* write_encoding;
    std::string data;
    QByteArray bytes;
  };
  // Characters that are not digits of the encoding are skipped: "AA*EC" decodes like "AAEC", and
  // "a-b:c" like "abc". latin1 turns the two UTF-8 bytes c3 a9 into the single byte e9, while
  // binary stores them as they came. Data holding a zero byte needs the explicit length, or
  // QByteArray would stop there.
  const std::vector<Case> cases = {
      {"utf8", "a\xc3\xa9", QByteArray("a\xc3\xa9")},
      {"utf-8", "\xe4\xb8\xad", QByteArray("\xe4\xb8\xad")},
      {"UTF-8", "x", QByteArray("x")},
      {"binary", "\xc3\xa9", QByteArray("\xc3\xa9")},
      {"ascii", "ab", QByteArray("ab")},
      {"base64", "AAEC", QByteArray("\x00\x01\x02", 3)},
      {"base64", "AA*EC", QByteArray("\x00\x01\x02", 3)},
      {"hex", "0aFf", QByteArray("\x0a\xff")},
      {"hex", "abc", QByteArray("\x0a\xbc")},  // odd count: the first digit alone
      {"hex", "a-b:c", QByteArray("\x0a\xbc")},
      {"latin1", "\xc3\xa9", QByteArray("\xe9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write_encoding);
    const ApiResult written =
        Files().WriteFile("writeFile", Json{{"filePath", "velfile://usr/a/b/c.txt"}, {"data", c.data}, {"encoding", c.write_encoding}});
    ASSERT_EQ(written.status, ApiResult::kSuccess) << written.data.dump();
    // A successful write carries no payload at all, not even an empty object.
    EXPECT_TRUE(written.data.is_null());
    EXPECT_EQ(root_.Read(root_.Local("usr/a/b/c.txt")), c.bytes);
  }
  // Three telling bytes: a zero that would cut a C string, ff, which can't occur in UTF-8, and a
  // plain 'A'.
  root_.Write(root_.Local("usr/bytes.bin"), QByteArray("\x00\xff\x41", 3));
  // Reading takes encoding names in any case shown here, such as "HEX" and "Ascii", while writing
  // refuses "HEX". In binary, ff becomes U+00FF, which is c3 bf in the UTF-8 result, so three
  // bytes on disk give four in the string.
  const std::vector<std::pair<const char*, std::string>> reads = {
      {"hex", "00ff41"},   {"HEX", "00ff41"},     {"base64", "AP9B"},
      {"binary", std::string("\x00\xc3\xbf\x41", 4)},  // each byte as the character of its code
      {"Ascii", std::string("\x00\xc3\xbf\x41", 4)},
      {"utf8", std::string("\x00\xef\xbf\xbd\x41", 5)},  // the malformed byte becomes U+FFFD
  };
  for (const auto& [encoding, expected] : reads) {
    SCOPED_TRACE(encoding);
    const ApiResult read = Files().ReadFile("readFile", Json{{"filePath", "velfile://usr/bytes.bin"}, {"encoding", encoding}});
    ASSERT_EQ(read.status, ApiResult::kSuccess);
    EXPECT_EQ(read.data["data"].get<std::string>(), expected);
  }
  // latin1 is accepted for writing only.
  EXPECT_EQ(ErrMsg(Files().ReadFile("readFile", Json{{"filePath", "velfile://usr/bytes.bin"}, {"encoding", "latin1"}})),
            "invalid encoding");
}

// The encoding has to be checked before the file is opened for writing, because opening would
// already empty it.
TEST_F(FileReadWrite, AnUnknownEncodingLeavesTheFileAsItWas) {
  root_.Write(root_.Local("usr/keep.txt"), "precious");
  for (const char* encoding : {"HEX", "nonsense", ""}) {
    EXPECT_EQ(ErrMsg(Files().WriteFile("writeFile", Json{{"filePath", "velfile://usr/keep.txt"}, {"data", "x"}, {"encoding", encoding}})),
              "invalid encoding");
  }
  // A missing encoding is refused like an unknown one; writeFile has no default.
  EXPECT_EQ(ErrMsg(Files().WriteFile("writeFile", Json{{"filePath", "velfile://usr/keep.txt"}, {"data", "x"}})), "invalid encoding");
  EXPECT_EQ(root_.Read(root_.Local("usr/keep.txt")), "precious");
}

TEST_F(FileReadWrite, ReadFileRanges) {
  root_.Write(root_.Local("usr/ten.txt"), "0123456789");
  root_.Write(root_.Local("usr/empty.txt"), "");
  struct Case {
    Json params;
    // Holds the expected text on success and the expected errMsg on failure; the loop picks which
    // one to compare.
    std::string data_or_error;
  };
  // The trailing "1" belongs to the expected message. The comparison is exact, and it tells a bad
  // position from a bad length.
  const std::string position = "the value of position is out of range1";
  const std::string length = "the value of length is out of range";
  // The file has 10 bytes, so 9 is the last valid position and 10 is refused. Position 9 with
  // length 2 would end at 11, past the end, and fails on the length instead of being shortened. A
  // numeric string counts as a number, a fraction does not.
  const std::vector<Case> cases = {
      {Json{{"position", 3}}, "3456789"},
      {Json{{"position", "3"}}, "3456789"},
      {Json{{"position", 2}, {"length", 3}}, "234"},
      {Json{{"position", 10}}, position},
      {Json{{"position", -1}}, position},
      {Json{{"position", 2.5}}, position},
      {Json{{"position", 9}, {"length", 2}}, length},
      {Json{{"length", 10}}, "0123456789"},
      {Json{{"length", 11}}, length},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    // The case is const, so the path is added to a copy.
    Json params = c.params;
    params["filePath"] = "velfile://usr/ten.txt";
    const ApiResult result = Files().ReadFile("readFile", params);
    EXPECT_EQ(result.status == ApiResult::kSuccess ? result.data["data"].get<std::string>() : ErrMsg(result),
              c.data_or_error);
  }
  // Position 0 equals the size of an empty file, yet reading without a position must succeed with
  // an empty text.
  EXPECT_EQ(Files().ReadFile("readFile", Json{{"filePath", "velfile://usr/empty.txt"}}).data, (Json{{"data", ""}}));
  EXPECT_EQ(ErrMsg(Files().ReadFile("readFile", Json{{"filePath", "velfile://usr/empty.txt"}, {"position", 1}})), position);
  // A directory is reported as missing, not as a directory.
  EXPECT_EQ(ErrMsg(Files().ReadFile("readFile", Json{{"filePath", "velfile://usr/"}})),
            "no such file or directory, readFile velfile://usr/");
  // The Sync name shows up twice: in the prefix and inside the message.
  EXPECT_EQ(ErrMsg(Files().ReadFile("readFileSync", Json{{"filePath", "velfile://usr/none.txt"}})),
            "readFileSync:fail no such file or directory, readFileSync velfile://usr/none.txt");
}

// The limit is on the bytes to be returned, not on the size of the file: the same 2 GiB file can
// be read when a length or a late position keeps the result small.
TEST_F(FileReadWrite, ReadFileOfMoreThanOneTextWithoutLengthFails) {
  QFile big(root_.Local("usr/big.bin"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(qint64(1) << 31));  // sparse: 2 GiB of zeros
  big.close();
  EXPECT_EQ(ErrMsg(Files().ReadFile("readFile", Json{{"filePath", "velfile://usr/big.bin"}})),
            "the value of length is out of range");
  EXPECT_EQ(Files().ReadFile("readFile", Json{{"filePath", "velfile://usr/big.bin"}, {"length", 2}, {"encoding", "hex"}}).data,
            (Json{{"data", "0000"}}));
  // 2147483648 - 2147483646 leaves 2 bytes, so no length is needed; two zero bytes read as hex
  // give "0000".
  EXPECT_EQ(Files().ReadFile("readFile", Json{{"filePath", "velfile://usr/big.bin"}, {"position", 2147483646}, {"encoding", "hex"}}).data,
            (Json{{"data", "0000"}}));
}

TEST_F(FileReadWrite, WriteFileEdges) {
  ASSERT_TRUE(QDir().mkpath(root_.Local("usr/folder")));
  // Writing onto a folder has its own wording, which names "open" instead of the API.
  EXPECT_EQ(ErrMsg(Files().WriteFile("writeFile", Json{{"filePath", "velfile://usr/folder"}, {"data", "x"}, {"encoding", "utf8"}})),
            "Error: EISDIR: illegal operation on a directory, open velfile://usr/folder");
  root_.Write(root_.Local("usr/file"), "f");
  // The parent "usr/file" is a regular file, so no folder can be made there and the write fails as
  // a missing path.
  EXPECT_EQ(ErrMsg(Files().WriteFile("writeFile", Json{{"filePath", "velfile://usr/file/x.txt"}, {"data", "x"}, {"encoding", "utf8"}})),
            "no such file or directory, writeFile velfile://usr/file/x.txt");
  // The bare root is a folder too, but it is refused as a permission matter and not with EISDIR.
  EXPECT_EQ(ErrMsg(Files().WriteFile("writeFile", Json{{"filePath", "velfile://usr"}, {"data", "x"}, {"encoding", "utf8"}})),
            "permission denied, writeFile velfile://usr");
}

TEST_F(FileReadWrite, AppendFileInfoAndAccess) {
  root_.Write(root_.Local("usr/log.txt"), "ab");
  EXPECT_EQ(Files().AppendFile("appendFile", Json{{"filePath", "velfile://usr/log.txt"}, {"data", "cd"}, {"encoding", "utf8"}}).status,
            ApiResult::kSuccess);
  EXPECT_EQ(root_.Read(root_.Local("usr/log.txt")), "abcd");
  // Missing data is an error, not an append of nothing.
  EXPECT_EQ(ErrMsg(Files().AppendFile("appendFile", Json{{"filePath", "velfile://usr/log.txt"}, {"encoding", "utf8"}})),
            "data parameter not set");
  EXPECT_EQ(ErrMsg(Files().AppendFile("appendFile", Json{{"filePath", "velfile://usr/log.txt"}, {"data", "x"}})), "invalid encoding");
  // No encoding is given here either, yet the missing file is what gets reported, so existence is
  // checked before the encoding. Unlike writeFile, appending does not create the file.
  EXPECT_EQ(ErrMsg(Files().AppendFile("appendFileSync", Json{{"filePath", "velfile://usr/no.txt"}, {"data", "x"}})),
            "appendFileSync:fail no such file, appendFileSync velfile://usr/no.txt");
  // The refused appends above must not have changed the file.
  EXPECT_EQ(root_.Read(root_.Local("usr/log.txt")), "abcd");

  root_.Write(root_.Local("store/s.bin"), "hello");
  // Without digestAlgorithm the digest is MD5.
  EXPECT_EQ(Files().GetFileInfo("getFileInfo", Json{{"filePath", "velfile://store/s.bin"}}).data,
            (Json{{"size", 5}, {"digest", Md5Hex("hello").toStdString()}}));
  EXPECT_EQ(Files().GetFileInfo("getFileInfo", Json{{"filePath", "velfile://store/s.bin"}, {"digestAlgorithm", "sha1"}}).data["digest"],
            "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");
  EXPECT_EQ(ErrMsg(Files().GetFileInfo("getFileInfo", Json{{"filePath", "velfile://usr/"}})), "velfile://usr/ is directory");
  EXPECT_EQ(ErrMsg(Files().GetFileInfo("getFileInfo", Json{{"filePath", "velfile://usr/none"}})), "file not exists");
  // With no filePath the answer is a permission error, not "file not exists".
  EXPECT_EQ(ErrMsg(Files().GetFileInfo("getFileInfo", Json::object())), "permission denied");

  // The roots themselves are accessible, with or without the trailing slash.
  for (const char* path : {"velfile://usr", "velfile://tmp/", "velfile://store", "velfile://usr/log.txt"}) {
    EXPECT_EQ(Files().Access("access", Json{{"path", path}}).status, ApiResult::kSuccess) << path;
  }
  EXPECT_EQ(ErrMsg(Files().Access("accessSync", Json{{"path", "velfile://usr/none"}})),
            "accessSync:fail no such file or directory, accessSync velfile://usr/none");
  // A scheme with no root behind it names nothing.
  EXPECT_EQ(ErrMsg(Files().Access("access", Json{{"path", "velfile://"}})), "no such file or directory, access velfile://");
}

// Opens the path with a flag; the descriptor, or the failure text.
Json OpenWith(const char* flag, const char* path = "velfile://usr/f.txt") {
  // Returning Json lets the caller hold either a number or an error text and tell them apart with
  // is_number().
  const ApiResult opened = Files().Open("open", Json{{"filePath", path}, {"flag", flag}});
  return opened.status == ApiResult::kSuccess ? opened.data["fd"] : Json(ErrMsg(opened));
}

// Every flag is opened twice, first with the file missing and then on ten known bytes, and the
// resulting descriptor is tried for reading and writing. Expectations come from the table alone,
// so a new flag needs only a row.
TEST_F(FileReadWrite, TheTwelveOpenFlags) {
  struct Case {
    const char* flag;
    bool readable;
    bool writable;
    bool creates;
    bool truncates;
    // An exclusive flag may create the file but must fail when it already exists.
    bool exclusive;
    int64_t position;  // on the existing 10-byte file
  };
  // The last two rows are not among the twelve flags: "R" and an empty flag act like "r".
  const std::vector<Case> cases = {
      {"r", true, false, false, false, false, 0},   {"r+", true, true, false, false, false, 0},
      {"w", false, true, true, true, false, 0},     {"wx", false, true, true, true, true, 0},
      {"w+", true, true, true, true, false, 0},     {"wx+", true, true, true, true, true, 0},
      {"a", false, true, true, false, false, 10},   {"ax", false, true, true, false, true, 10},
      {"a+", true, true, true, false, false, 10},   {"ax+", true, true, true, false, true, 10},
      {"as", false, true, true, false, false, 10},  {"as+", true, true, true, false, false, 10},
      {"R", true, false, false, false, false, 0},   {"", true, false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    // The previous case left the file behind; without the removal the first open would not see a
    // missing file.
    QFile::remove(root_.Local("usr/f.txt"));
    const Json missing = OpenWith(c.flag);
    if (c.creates) {
      ASSERT_TRUE(missing.is_number());
      EXPECT_TRUE(QFileInfo::exists(root_.Local("usr/f.txt")));
      Files().Close("close", Json{{"fd", missing}});
    } else {
      EXPECT_EQ(missing, "no such file or directory, open velfile://usr/f.txt");
    }
    // Puts back the ten bytes that the sizes and positions below are counted on, also when the
    // first open created an empty file.
    root_.Write(root_.Local("usr/f.txt"), "0123456789");
    const Json fd = OpenWith(c.flag);
    if (c.exclusive) {
      EXPECT_EQ(fd, "file already exists, open velfile://usr/f.txt");
      // The second open gave no descriptor, so there is nothing to read, write or close.
      continue;
    }
    ASSERT_TRUE(fd.is_number());
    // Measured before any write, so a size of 0 can only come from the open itself.
    EXPECT_EQ(QFileInfo(root_.Local("usr/f.txt")).size(), c.truncates ? 0 : 10);
    // On a readable descriptor this also moves the position, which the write check below has to
    // allow for.
    const ApiResult read = Files().Read("read", Json{{"fd", fd}, {"arrayBufferLength", 1}, {"length", 1}, {"position", 0}});
    EXPECT_EQ(read.status == ApiResult::kSuccess, c.readable) << read.data.dump();
    if (!c.readable) {
      // The two directions fail differently: a refused read says "permission denied", a refused
      // write "bad file descriptor".
      EXPECT_EQ(ErrMsg(read), "permission denied");
    }
    const ApiResult written = Files().Write("write", Json{{"fd", fd}, {"data", "X"}});
    EXPECT_EQ(written.status == ApiResult::kSuccess, c.writable);
    if (c.writable) {
      // Written where the flag put the descriptor; the read above, at position 0, left a
      // readable one just after the byte it read (none in an emptied file).
      int64_t at = c.position;
      // With "r+" and also "a+", the read took byte 0, so X lands at 1 and gives "0X23456789": the
      // append flag sets only the starting position. With "a" the read was refused and the
      // position stays 10. With "w+" there was nothing to read, so X lands at 0.
      if (c.readable) at = c.truncates ? 0 : 1;
      EXPECT_EQ(root_.Read(root_.Local("usr/f.txt")).indexOf('X'), at);
    } else {
      EXPECT_EQ(ErrMsg(written), "bad file descriptor");
      EXPECT_EQ(ErrMsg(Files().Ftruncate("ftruncate", Json{{"fd", fd}})), "bad file descriptor");
    }
    Files().Close("close", Json{{"fd", fd}});
  }
  // Opening with "w" creates the file but not its folder, unlike writeFile.
  EXPECT_EQ(OpenWith("w", "velfile://usr/none/f.txt"), "no such file or directory, open velfile://usr/none/f.txt");
  EXPECT_EQ(OpenWith("w", "velfile://tmp/f.txt"), "permission denied, open velfile://tmp/f.txt");
}

// Numbers only go up, so a number kept after closing can't come to mean a file opened later.
TEST_F(FileReadWrite, DescriptorNumbersAreNeverReused) {
  const Json first = OpenWith("w");
  ASSERT_TRUE(first.is_number());
  EXPECT_GT(first.get<int>(), 100);
  EXPECT_EQ(Files().Close("close", Json{{"fd", first}}).status, ApiResult::kSuccess);
  EXPECT_EQ(ErrMsg(Files().Close("closeSync", Json{{"fd", first}})), "closeSync:fail bad file descriptor");
  // The first number is free again, but the next open takes the one after it.
  EXPECT_EQ(OpenWith("r"), first.get<int>() + 1);
  // No flag is passed; the existing file opens all the same. The Sync shape puts the number itself
  // under "data", where the plain one uses "fd".
  const ApiResult sync = Files().Open("openSync", Json{{"filePath", "velfile://usr/f.txt"}});
  EXPECT_EQ(sync.data, (Json{{"data", first.get<int>() + 2}}));
  // Small, negative, non-numeric and never issued values all get the same error.
  for (const Json& fd : {Json(0), Json(-3), Json("x"), Json(99999)}) {
    EXPECT_EQ(ErrMsg(Files().Fstat("fstat", Json{{"fd", fd}})), "bad file descriptor") << fd.dump();
  }
}

TEST_F(FileReadWrite, DescriptorReadsAndWrites) {
  root_.Write(root_.Local("usr/f.txt"), "0123456789");
  const Json fd = OpenWith("a");
  EXPECT_EQ(Files().Write("write", Json{{"fd", fd}, {"data", "xyz"}}).data, (Json{{"bytesWritten", 3}}));
  // Counts decoded bytes: the four characters "AAEC" are three bytes. The position moves on, so 10
  // + 3 + 3 gives the 16 bytes checked next.
  EXPECT_EQ(Files().Write("writeSync", Json{{"fd", fd}, {"data", "AAEC"}, {"encoding", "base64"}}).data, (Json{{"data", 3}}));
  EXPECT_EQ(root_.Read(root_.Local("usr/f.txt")), QByteArray("0123456789xyz\x00\x01\x02", 16));
  // Offset and length cut the data; a position writes there without moving past it.
  EXPECT_EQ(Files().Write("write", Json{{"fd", fd}, {"data", "abcdef"}, {"offset", 2}, {"length", 2}, {"position", 0}}).data,
            (Json{{"bytesWritten", 2}}));
  // Offset 2 and length 2 cut "cd" from "abcdef", which replaces the first two digits even though
  // the file was opened with "a".
  EXPECT_EQ(root_.Read(root_.Local("usr/f.txt")).left(4), "cd23");
  // An offset equal to the data's size is allowed and writes nothing; one more is out of range.
  EXPECT_EQ(Files().Write("write", Json{{"fd", fd}, {"data", "abc"}, {"offset", 3}}).data, (Json{{"bytesWritten", 0}}));
  EXPECT_EQ(ErrMsg(Files().Write("write", Json{{"fd", fd}, {"data", "abc"}, {"offset", 4}})),
            "the value of \"offset\" is out of range");
  EXPECT_EQ(ErrMsg(Files().Write("write", Json{{"fd", fd}, {"data", "abc"}, {"encoding", "HEX"}})), "invalid encoding");
  Files().Close("close", Json{{"fd", fd}});

  root_.Write(root_.Local("usr/three.bin"), "abc");
  const Json reader = OpenWith("r", "velfile://usr/three.bin");
  // The offset is a place in the buffer, not in the file. Only 3 of the 5 bytes asked for exist,
  // so "abc" fills places 2 to 4 of 8 and the rest stays zero.
  const ApiResult read = Files().Read("read", Json{{"fd", reader}, {"length", 5}, {"offset", 2}, {"arrayBufferLength", 8}});
  EXPECT_EQ(read.data, (Json{{"bytesRead", 3}, {"base64", QByteArray("\0\0abc\0\0\0", 8).toBase64().toStdString()}}));
  // The position stopped at the end: the next read finds nothing.
  EXPECT_EQ(Files().Read("readSync", Json{{"fd", reader}, {"length", 1}, {"arrayBufferLength", 1}}).data,
            (Json{{"data", {{"bytesRead", 0}, {"base64", "AA=="}}}}));
  // Offset 4 in a 4-byte buffer leaves no room for even one byte.
  EXPECT_EQ(ErrMsg(Files().Read("read", Json{{"fd", reader}, {"length", 1}, {"offset", 4}, {"arrayBufferLength", 4}})),
            "the value of \"offset\" is out of range");
  // Nothing asked: zeros of the buffer's size, even for a number never given out.
  EXPECT_EQ(Files().Read("read", Json{{"fd", 7}, {"length", 0}, {"arrayBufferLength", 4}}).data,
            (Json{{"bytesRead", 0}, {"base64", "AAAAAA=="}}));
  // One byte above the largest buffer; the message speaks of the length although arrayBufferLength
  // is at fault.
  EXPECT_EQ(ErrMsg(Files().Read("read", Json{{"fd", reader}, {"length", 1}, {"arrayBufferLength", FileService::kMaxReadBuffer + 1}})),
            "the value of length is out of range");
  Json stats = Files().Fstat("fstat", Json{{"fd", reader}}).data["stats"];
  EXPECT_EQ(stats["size"], 3);
  // The octal mask keeps only the file-type bits of the mode; 0100000 marks a regular file.
  EXPECT_EQ(stats["mode"].get<uint32_t>() & 0170000, 0100000u);
  EXPECT_TRUE(stats["lastModifiedTime"].is_number_integer());
  // The Sync shape has the stats directly under "data", without the "stats" level.
  EXPECT_EQ(Files().Fstat("fstatSync", Json{{"fd", reader}}).data["data"], stats);
  Files().Close("close", Json{{"fd", reader}});

  const Json writer = OpenWith("r+", "velfile://usr/three.bin");
  // Growing the file fills the new part with zeros.
  EXPECT_EQ(Files().Ftruncate("ftruncate", Json{{"fd", writer}, {"length", 5}}).status, ApiResult::kSuccess);
  EXPECT_EQ(root_.Read(root_.Local("usr/three.bin")), QByteArray("abc\0\0", 5));
  // A negative length counts as 0 and empties the file.
  EXPECT_EQ(Files().Ftruncate("ftruncate", Json{{"fd", writer}, {"length", -4}}).status, ApiResult::kSuccess);
  EXPECT_EQ(QFileInfo(root_.Local("usr/three.bin")).size(), 0);
  Files().Close("close", Json{{"fd", writer}});
}

}  // namespace
}  // namespace device_test
