#pragma once
// A thread that runs work handed to it, one piece at a time, for the timing programs.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kiv_pdf_core::bench {

// A thread of its own for the direct path, as the engine has: both then allocate from a
// thread's heap and run on a core that did not just run the other.
class Hilo {
public:
  Hilo() : hilo_([this] { servir(); }) {}
  ~Hilo() {
    {
      std::lock_guard lock(cerrojo_);
      fin_ = true;
    }
    cambio_.notify_all();
    hilo_.join();
  }

  // Runs `obra` there and waits for it.
  void correr(std::function<void()> obra) {
    std::unique_lock lock(cerrojo_);
    obra_ = std::move(obra);
    cambio_.notify_all();
    cambio_.wait(lock, [&] { return !obra_; });
  }

private:
  void servir() {
    std::unique_lock lock(cerrojo_);
    for (;;) {
      cambio_.wait(lock, [&] { return fin_ || obra_; });
      if (fin_) return;
      obra_();
      obra_ = nullptr;
      cambio_.notify_all();
    }
  }

  std::mutex cerrojo_;
  std::condition_variable cambio_;
  std::function<void()> obra_;
  bool fin_ = false;
  std::thread hilo_;
};

}  // namespace kiv_pdf_core::bench
