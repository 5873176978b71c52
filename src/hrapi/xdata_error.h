// Errors of HR back-end calls. XDataException covers a response the client
// cannot accept (unknown member, unreadable value, wrong type); its subclass
// XDataRequestError is a call the server answered with a failure status.
// Transport failures are HttpError (hrapi/http_client.h).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace orvo {

class XDataException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry of the server's error object ("code" and "message").
struct XDataErrorItem {
  std::string code;
  std::string message;
};

class XDataRequestError : public XDataException {
 public:
  XDataRequestError(const std::string& what, long status_code, std::string error_code, std::string error_message,
                    std::vector<XDataErrorItem> errors)
      : XDataException(what),
        status_code_(status_code),
        error_code_(std::move(error_code)),
        error_message_(std::move(error_message)),
        errors_(std::move(errors)) {}

  long status_code() const { return status_code_; }
  const std::string& error_code() const { return error_code_; }
  const std::string& error_message() const { return error_message_; }
  // errors lists the "errors" array of the server's error object, if any.
  const std::vector<XDataErrorItem>& errors() const { return errors_; }

 private:
  long status_code_;
  std::string error_code_;
  std::string error_message_;
  std::vector<XDataErrorItem> errors_;
};

}  // namespace orvo
