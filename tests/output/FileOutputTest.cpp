// The files written besides the coefficient file: replaced whole or not at all, never over a held
// coefficient file, written into a FIFO as it stands, and given up when a stop request breaks off
// an open or a write that waits for a reader.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "output/BlockOutput.h"
#include "output/CoefficientFile.h"
#include "output/FileReplacement.h"
#include "output/PosixFileSystem.h"
#include "runtime/ProcessSignals.h"
#include "runtime/StopRequest.h"
#include "tests/support/Files.h"

using namespace phugoid;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The code of the I/O error that an action raises, or 0.
template <class Action>
int InOutCode(Action action)
{
    try {
        action();
    } catch (const EInOutError& error) {
        return error.Code();
    }
    return 0;
}

using FileOutput = test::InFolder;

TEST_F(FileOutput, AReplacedFileKeepsItsModeAndALinkLeadsToTheNewFile)
{
    std::ofstream(folder / "table.csv") << "old";
    fs::permissions(folder / "table.csv",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("table.csv", folder / "link.csv");
    ReplaceFile((folder / "link.csv").string(), "new rows");
    EXPECT_EQ(test::ReadFile(folder / "table.csv"), "new rows");
    EXPECT_TRUE(fs::is_symlink(folder / "link.csv"));
    EXPECT_EQ(fs::status(folder / "table.csv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ReplaceFile((folder / "new.csv").string(), "");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"link.csv", "new.csv", "table.csv"}));
}

// In a child whose files may not grow beyond 4096 bytes, the new file does not fit: the old one
// stays byte for byte, and the new one is gone.
TEST_F(FileOutput, AReplacementThatDoesNotFitLeavesTheOldFileAsItWas)
{
    const fs::path path = folder / "figure.png";
    const std::string old(5000, 'o');
    std::ofstream(path, std::ios::binary) << old;
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int code = InOutCode([&] { ReplaceFile(path.string(), std::string(100000, 'n')); });
        _exit(code == 112 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "disk full, 112";
    EXPECT_EQ(test::ReadFile(path), old);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"figure.png"});
}

// A writer killed outright between its new file and the renaming leaves that file behind, named
// .NAME.DIGITS.part; the next replacement of the same file removes it, but not the new file of a
// writer that is still at work (two may be, where no old file holds them apart), nor files of
// other names.
TEST_F(FileOutput, TheNextReplacementRemovesWhatAKilledWriterLeft)
{
    const fs::path path = folder / "study.csv";
    std::ofstream(folder / ".other.csv.123.part") << "another file's";
    const pid_t child = fork();
    if (child == 0) {
        FileReplacement killed(path.string());
        killed.sputn("half", 4);
        killed.Complete();
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left = Names(folder);
    ASSERT_EQ(left.size(), 2u);
    const std::string leftover = left[1];
    EXPECT_TRUE(leftover.starts_with(".study.csv.") && leftover.ends_with(".part")) << leftover;

    FileReplacement atWork(path.string());
    atWork.sputn("second", 6);
    atWork.Complete();
    ReplaceFile(path.string(), "new");
    EXPECT_EQ(test::ReadFile(path), "new");
    left = Names(folder);
    EXPECT_EQ(std::count(left.begin(), left.end(), leftover), 0) << "the killed writer's is gone";
    EXPECT_EQ(left.size(), 3u) << "the writer at work keeps its own";
    atWork.PutInPlace();
    EXPECT_EQ(test::ReadFile(path), "second");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{".other.csv.123.part", "study.csv"}));
}

// Neither a CSV of rows nor a replaced file is ever written over a held coefficient file, of
// this program or another: refused with code 32 before anything is written.
TEST_F(FileOutput, AHeldCoefficientFileIsRefused)
{
    PosixFileSystem fileSystem({{'D', folder.string()}});
    CoefficientFile holder(fileSystem, coefficientFilePath);
    holder.Recreate();
    holder.AppendRecord(0.25L, 1);
    holder.AppendRecord(0.25L, 1);
    holder.AppendRecord(0.25L, 1);  // 128 bytes on disk
    const fs::path koef = folder / "koef.txt";
    const std::string held = test::ReadFile(koef);
    fs::create_symlink("koef.txt", folder / "link.txt");
    for (const char* name : {"koef.txt", "link.txt"}) {
        const std::string path = (folder / name).string();
        EXPECT_EQ(InOutCode([&] { ReplaceFile(path, "rows"); }), 32) << name;
        EXPECT_EQ(InOutCode([&] { OutputFile rows(path); }), 32) << name;
        EXPECT_EQ(test::ReadFile(koef), held) << name;
    }
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"koef.txt", "link.txt"}));
    holder.Finish();
    OutputFile rows(koef.string());
    EXPECT_EQ(fs::file_size(koef), 0u) << "free again, and emptied for the rows";
}

TEST_F(FileOutput, AFifoIsWrittenAsItStands)
{
    const fs::path fifo = folder / "rows.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = test::ReadFile(fifo); });
    ReplaceFile(fifo.string(), "t,Y\n1,2\n");
    reader.join();
    EXPECT_EQ(received, "t,Y\n1,2\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A failing operation carries the system's error as its code, and the code's message.
TEST_F(FileOutput, AFailureCarriesTheSystemsCodeAndItsMessage)
{
    std::filesystem::create_directories(folder / "folder");
    const auto failure = [](auto operation) -> std::pair<int, std::string> {
        try {
            operation();
        } catch (const EInOutError& error) {
            return {error.Code(), error.what()};
        }
        return {0, "no error"};
    };
    struct Case {
        const char* what;
        std::function<void()> operation;
        int code;
        const char* message;
    };
    const std::string tooLong(300, 'x');
    for (const Case& c : std::initializer_list<Case>{
             {"a missing folder", [&] { ReplaceFile((folder / "missing" / "x").string(), ""); }, 3,
              "Invalid filename"},
             {"a folder", [&] { OutputFile rows((folder / "folder").string()); }, 5,
              "File access denied"},
             {"a name too long", [&] { OutputFile rows((folder / tooLong).string()); }, 206,
              "I/O error 206"},
             {"a program that runs", [] { OutputFile rows("/proc/self/exe"); }, 32, "I/O error 32"},
             {"a full device", [] { ReplaceFile("/dev/full", "rows"); }, 112, "I/O error 112"},
             {"no descriptor left",
              [&] {
                  rlimit limit{};
                  getrlimit(RLIMIT_NOFILE, &limit);
                  const int next = dup(0);
                  close(next);
                  const rlimit none{static_cast<rlim_t>(next), limit.rlim_max};
                  setrlimit(RLIMIT_NOFILE, &none);
                  const auto restore = [&] { setrlimit(RLIMIT_NOFILE, &limit); };
                  try {
                      OutputFile rows((folder / "rows.csv").string());
                  } catch (...) {
                      restore();
                      throw;
                  }
                  restore();
              },
              4, "Too many open files"}}) {
        EXPECT_EQ(failure(c.operation), std::make_pair(c.code, std::string(c.message))) << c.what;
    }
}

// A stop signal breaks off an open or a write that waits for a reader that never comes. The
// signal is sent again and again, so that it also finds the thread waiting.
class StoppedWhileWaiting : public FileOutput {
protected:
    void SetUp() override
    {
        FileOutput::SetUp();
        HandleStopSignals();
        signaller = std::thread([waiting = pthread_self(), this] {
            while (!done) {
                pthread_kill(waiting, SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void TearDown() override
    {
        done = true;
        signaller.join();
        DefaultStopSignals();
        WithdrawStopRequest();
        FileOutput::TearDown();
    }

    std::atomic<bool> done{false};
    std::thread signaller;
};

TEST_F(StoppedWhileWaiting, AnOpenOfAFifoWithoutAReader)
{
    const fs::path fifo = folder / "rows.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(FileReplacement replacement(fifo.string()), RunStopped);
    EXPECT_THROW(OutputFile rows(fifo.string()), RunStopped);
}

// Rows go into a pipe that nobody reads: once it is full, the stop ends the output with the last
// whole block, so the pipe holds whole rows only, and nothing more is written.
TEST_F(StoppedWhileWaiting, AWriteToAPipeThatNobodyReads)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    BlockOutput output(pipeEnds[1]);
    std::ostream rows(&output);
    const std::string row = "20.25,0.977443502110662,3.15,117.5,12.125\n";
    std::int64_t handed = 0;
    while (rows.write(row.data(), static_cast<std::streamsize>(row.size())) && handed < 1 << 24)
        ++handed;
    EXPECT_TRUE(output.Stopped());
    EXPECT_EQ(output.Failure(), 0);
    EXPECT_FALSE(output.Flush());
    close(pipeEnds[1]);
    std::string received;
    char block[4096];
    for (ssize_t n; (n = read(pipeEnds[0], block, sizeof block)) > 0;)
        received.append(block, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.size() % row.size(), 0u) << "whole rows";
    EXPECT_EQ(received.substr(received.size() - row.size()), row);
}

}  // namespace
