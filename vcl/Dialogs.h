// Message boxes of the window layer.
#pragma once

#include <string>

namespace vcl {

// The simple message box: the text, the application title as caption, no icon, one "OK"
// button; modal to the calling thread's windows. Returns when the user has closed it.
void ShowMessage(const std::string& text);

// The error box in which the message dispatch reports a failure raised while a message was
// handled.
void ShowErrorMessage(const std::string& text);

}  // namespace vcl
