// Sets the calling thread's code page for one scope and puts the earlier one back.
#pragma once

#include <cstdint>

#include "platform/code_page.h"

namespace corvane::test {

class ThreadCodePage {
  public:
    explicit ThreadCodePage(uint32_t codePage) : previous_(GetThreadCodePage()) {
        SetThreadCodePage(codePage);
    }
    ~ThreadCodePage() { SetThreadCodePage(previous_); }
    ThreadCodePage(const ThreadCodePage&) = delete;
    ThreadCodePage& operator=(const ThreadCodePage&) = delete;

  private:
    uint32_t previous_;
};

}  // namespace corvane::test
