#pragma once
// The one way back to the main thread: GTK, WebKit and JavaScriptCore are touched only there.

#include <functional>

namespace kiv_pdf::shell {

// Runs `trabajo` on the main thread, after everything handed over before it. Safe from any thread.
void en_principal(std::move_only_function<void()> trabajo);

}  // namespace kiv_pdf::shell
