#include "Platform/Linux/DescriptorTransfer.h"

#include <QElapsedTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr auto limit = 200ms;

DescriptorTransfer::Deadline soon()
{
    return std::chrono::steady_clock::now() + limit;
}

// Both ends of a pipe or socket pair, closed with the fixture.
struct Ends {
    int read = -1;
    int write = -1;

    static Ends pipe()
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        return {fds[0], fds[1]};
    }
    static Ends sockets()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        return {fds[0], fds[1]};
    }
    void closeRead() { ::close(std::exchange(read, -1)); }
    void closeWrite() { ::close(std::exchange(write, -1)); }
    ~Ends()
    {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
    }
};

TEST(DescriptorTransferTest, ReadsGiveTheDataOnlyOnceTheWriterIsDoneAndStopAtTheDeadline)
{
    Ends closed = Ends::pipe();
    ASSERT_EQ(::write(closed.write, "abc", 3), 3);
    closed.closeWrite();
    EXPECT_EQ(DescriptorTransfer::readUntilClosed(closed.read, soon()), QByteArray("abc"));

    // A writer that never closes its end.
    Ends open = Ends::pipe();
    ASSERT_EQ(::write(open.write, "abc", 3), 3);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(DescriptorTransfer::readUntilClosed(open.read, soon()), std::nullopt);
    char exact[3];
    EXPECT_FALSE(DescriptorTransfer::readExactly(open.read, exact, 3, soon()));
    EXPECT_LT(elapsed.elapsed(), (2 * limit + 500ms).count());

    // Exactly what is asked for, and no more, even when it comes in pieces; an early end is no answer.
    Ends pieces = Ends::sockets();
    ASSERT_EQ(::write(pieces.write, "ab", 2), 2);
    ASSERT_EQ(::write(pieces.write, "cde", 3), 3);
    pieces.closeWrite();
    EXPECT_TRUE(DescriptorTransfer::readExactly(pieces.read, exact, 3, soon()));
    EXPECT_EQ(QByteArray(exact, 3), "abc");
    EXPECT_FALSE(DescriptorTransfer::readExactly(pieces.read, exact, 3, soon()));
}

TEST(DescriptorTransferTest, WritesFailInsteadOfBlockingOrRaisingWhenTheReaderStalledOrLeft)
{
    const QByteArray large(4 * 1024 * 1024, 'x');
    // More than a pipe holds, to a reader that takes nothing: a blocking write would never return.
    Ends stalled = Ends::pipe();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(DescriptorTransfer::writeAll(stalled.write, large, soon()));
    EXPECT_LT(elapsed.elapsed(), (limit + 500ms).count());

    // A socket whose reader is gone: a failure, and this process goes on.
    Ends gone = Ends::sockets();
    gone.closeRead();
    EXPECT_FALSE(DescriptorTransfer::writeAll(gone.write, "abc", soon()));

    Ends taken = Ends::pipe();
    ASSERT_TRUE(DescriptorTransfer::writeAll(taken.write, "abc", soon()));
    taken.closeWrite();
    EXPECT_EQ(DescriptorTransfer::readUntilClosed(taken.read, soon()), QByteArray("abc"));
}

} // namespace
