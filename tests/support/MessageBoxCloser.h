// Closes the message boxes of the test program from a thread of its own, after noting what
// each one showed: a box blocks the thread that shows it until it is closed.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct SeenMessageBox {
    std::string caption;
    std::string text;                  // the text control (id 0xFFFF)
    bool hasIcon = false;              // a visible static control showing an icon
    std::vector<std::string> buttons;  // texts of the visible buttons, in child order
    RECT rect{};                       // the box's place on the screen
};

class MessageBoxCloser {
public:
    // Runs on the closer's thread for each box, after it has been noted and before it is
    // closed: the moment to look at the rest of the process while the box is up.
    using OnBox = std::function<void(HWND box, const SeenMessageBox& seen)>;

    explicit MessageBoxCloser(OnBox onBox = nullptr);
    // Stops watching; a box still open stays open.
    ~MessageBoxCloser();
    MessageBoxCloser(const MessageBoxCloser&) = delete;
    MessageBoxCloser& operator=(const MessageBoxCloser&) = delete;

    // The boxes closed so far, in the order they came up.
    std::vector<SeenMessageBox> Seen() const;
    // Waits until `count` boxes have been closed or `timeout` has passed; true for the former.
    bool WaitForBoxes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void Watch();

    OnBox onBox_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<SeenMessageBox> seen_;
    std::thread thread_;
};

// Text of a window of any thread of this process, read with a time limit so that a thread
// that does not answer cannot hang the test.
std::string WindowText(HWND window);

}  // namespace testsupport
