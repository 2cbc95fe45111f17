#include "core/file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/byte_writer.h"
#include "core/log.h"
#include "platform/system/text_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qz09-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_Dir = tmpl;
  }
  void TearDown() override {
    g_ArcFile.Close();
    std::string cmd = "rm -rf '" + m_Dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string P(const char* name) const { return m_Dir + "/" + name; }
  void Put(const char* name, const Bytes& b) {
    FILE* f = std::fopen(P(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty()) {
      ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    }
    std::fclose(f);
  }
  Bytes Get(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
  }
  std::vector<std::string> DirNames() {
    std::vector<std::string> names;
    DIR* d = opendir(m_Dir.c_str());
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string m_Dir;
};

TEST_F(FileTest, LoadFromArchiveByBaseName) {
  CArcWriter w;
  const Bytes anm = Text("anm bytes");
  const Bytes ecl = Text("ecl bytes!");
  ASSERT_TRUE(w.AddEntry("data/text.anm", anm.data(), static_cast<int32_t>(anm.size())));
  ASSERT_TRUE(w.AddEntry("ecldata1.ecl", ecl.data(), static_cast<int32_t>(ecl.size())));
  ASSERT_EQ(w.WriteFile(P("qz09tr.dat").c_str()), 0);
  ASSERT_TRUE(g_ArcFile.Open(P("qz09tr.dat").c_str()));
  // A disk file of the same name is never a fall-back.
  Put("missing.anm", Text("on disk"));

  struct Case {
    const char* path;
    Bytes expect;
  };
  const Case cases[] = {
      {"data/text.anm", anm},  {"text.anm", anm},          {"data\\TEXT.ANM", anm},
      {"a/b\\c/Text.Anm", anm}, {"data/ecldata1.ecl", ecl}, {"ECLDATA1.ECL", ecl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LastLoadedFileSize = -1;
    uint8_t* block = LoadFile(c.path, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LastLoadedFileSize, static_cast<int32_t>(c.expect.size()));
    EXPECT_EQ(Bytes(block, block + LastLoadedFileSize), c.expect);
    std::free(block);
  }

  const char* missing[] = {"data/missing.anm", "text.anm/", "data/text.anm.bak"};
  for (const char* path : missing) {
    SCOPED_TRACE(path);
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
    LastLoadedFileSize = -1;
    EXPECT_EQ(LoadFile(path, 0), nullptr);
    EXPECT_EQ(LastLoadedFileSize, 0);
    EXPECT_TRUE(g_LogBuffer.IsFatal());
    EXPECT_EQ(std::string(g_LogBuffer.Text()),
              std::string("error : ") + PathBaseName(path) + " is not found in arcfile.\r\n");
  }
  g_LogBuffer.m_bFatal = 0;
  g_ArcFile.Close();
  EXPECT_EQ(LoadFile("text.anm", 0), nullptr);  // no archive open
  g_LogBuffer.m_bFatal = 0;
}

TEST_F(FileTest, LoadFromDisk) {
  Put("score.dat", Text("12345"));
  Put("empty.dat", {});
  ASSERT_EQ(mkdir(P("dir").c_str(), 0755), 0);
  struct Case {
    const char* name;
    bool found;
    Bytes expect;
  };
  const Case cases[] = {
      {"score.dat", true, Text("12345")}, {"empty.dat", true, {}}, {"nothing.dat", false, {}}, {"dir", false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LastLoadedFileSize = -1;
    uint8_t* block = LoadFile(P(c.name).c_str(), 1);
    EXPECT_EQ(block != nullptr, c.found);
    if (block) {
      EXPECT_EQ(LastLoadedFileSize, static_cast<int32_t>(c.expect.size()));
      EXPECT_EQ(Bytes(block, block + LastLoadedFileSize), c.expect);
    }
    std::free(block);
    EXPECT_EQ(FileExists(P(c.name).c_str()), c.found ? 1 : 0);
  }
}

TEST_F(FileTest, WriteWholeFileReplacesAtomically) {
  const std::string path = P("qz09.cfg");
  const Bytes first = Text("first version of the file");
  const Bytes second = Text("2nd");
  EXPECT_EQ(WriteWholeFile(path.c_str(), first.data(), static_cast<int32_t>(first.size())), 0);
  EXPECT_EQ(Get(path), first);
  EXPECT_EQ(WriteWholeFile(path.c_str(), second.data(), static_cast<int32_t>(second.size())), 0);
  EXPECT_EQ(Get(path), second);
  EXPECT_EQ(WriteWholeFile(path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(Get(path), Bytes());
  EXPECT_EQ(DirNames(), std::vector<std::string>{"qz09.cfg"});  // no temporary left behind

  // Cannot create: the directory does not exist.
  EXPECT_EQ(WriteWholeFile(P("no/such/dir.cfg").c_str(), first.data(), 3), -1);
  EXPECT_EQ(WriteWholeFile(path.c_str(), nullptr, 5), -1);
}

TEST_F(FileTest, ShortWriteKeepsTheOldFile) {
  const std::string path = P("score.dat");
  const Bytes old = Text("the old scores");
  ASSERT_EQ(WriteWholeFile(path.c_str(), old.data(), static_cast<int32_t>(old.size())), 0);
  // A file size limit makes the write stop part-way, as a full disk would.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Bytes big(5000, 'x');
  int result = WriteWholeFile(path.c_str(), big.data(), static_cast<int32_t>(big.size()));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, -2);
  EXPECT_EQ(Get(path), old);
  EXPECT_EQ(DirNames(), std::vector<std::string>{"score.dat"});
}

TEST_F(FileTest, WinFileModes) {
  Put("data.bin", Text("0123456789"));
  const std::string path = P("data.bin");
  struct Case {
    const char* mode;
    bool opens;
    uint32_t access;
  };
  const Case cases[] = {{"r", true, FILE_ACCESS_READ},  {"rb", true, FILE_ACCESS_READ},
                        {"br", true, FILE_ACCESS_READ}, {"b", false, FILE_ACCESS_NONE},
                        {"", false, FILE_ACCESS_NONE},  {"xyz+r", true, FILE_ACCESS_READ},
                        {"a", true, FILE_ACCESS_WRITE}, {"ra", true, FILE_ACCESS_READ}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CWinFile f;
    EXPECT_EQ(f.Open(path.c_str(), c.mode), c.opens);
    EXPECT_EQ(f.m_dwAccess, c.access);
    char buf[4] = {};
    EXPECT_EQ(f.Read(buf, 4), c.access == FILE_ACCESS_READ ? 4u : 0u);
    EXPECT_EQ(f.Write("zz", 2), c.access == FILE_ACCESS_WRITE);
  }
  EXPECT_EQ(Get(path), Text("0123456789zz"));  // 'a' wrote at the end

  CWinFile f;
  EXPECT_EQ(f.Tell(), 0);
  EXPECT_EQ(f.GetSize(), 0);
  EXPECT_FALSE(f.Seek(0, FILE_SEEK_BEGIN));
  EXPECT_EQ(f.ReadAll(100), nullptr);
  EXPECT_FALSE(f.Open(P("missing.bin").c_str(), "r"));

  ASSERT_TRUE(f.Open(path.c_str(), "r"));
  EXPECT_EQ(f.GetSize(), 12);
  ASSERT_TRUE(f.Seek(4, FILE_SEEK_BEGIN));
  size_t size = 0;
  EXPECT_EQ(f.ReadAll(7, &size), nullptr);  // 8 bytes remain
  uint8_t* rest = f.ReadAll(8, &size);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(Bytes(rest, rest + size), Text("456789zz"));
  std::free(rest);
  EXPECT_EQ(f.Tell(), 4);  // set back
  f.Close();

  ASSERT_TRUE(f.Open(path.c_str(), "w"));  // made anew
  EXPECT_EQ(f.GetSize(), 0);
  EXPECT_TRUE(f.Write("new", 3));
  EXPECT_EQ(f.Tell(), 3);
  f.Close();
  EXPECT_EQ(Get(path), Text("new"));
}

TEST_F(FileTest, ModulePath) {
  char dir[MODULE_PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
  ASSERT_GT(n, 0);
  dir[n] = '\0';
  *(std::strrchr(dir, '/') + 1) = '\0';
  struct Case {
    const char* name;
    std::string expect;
  };
  const Case cases[] = {{"/abs/qz09tr.dat", "/abs/qz09tr.dat"},
                        {"qz09tr.dat", std::string(dir) + "qz09tr.dat"},
                        {"bgm/x.mid", std::string(dir) + "bgm/x.mid"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[MODULE_PATH_MAX];
    ASSERT_TRUE(MakeModulePath(out, sizeof out, c.name));
    EXPECT_EQ(std::string(out), c.expect);
  }
  char tiny[8] = "junk";
  EXPECT_FALSE(MakeModulePath(tiny, sizeof tiny, "qz09tr.dat"));
  EXPECT_STREQ(tiny, "");
  EXPECT_FALSE(MakeModulePath(tiny, sizeof tiny, "/a/long/absolute/name"));
}

}  // namespace
