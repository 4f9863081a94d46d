#pragma once
// Reads a server-sent event stream as a Streamable HTTP server writes it:
// the data of each event (its "data:" lines joined by line feeds) is one
// message. Lines may end in CR LF, LF or CR, split anywhere between pieces.
// Nothing the server sends is held beyond maxMessageBytes: a longer event is
// skipped whole and reported as dropped.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tolvo::mcp {

class eventStreamReader {
 public:
  struct handlers {
    std::function<void(std::string data)> onEvent;
    std::function<void(std::string why)> onDropped;
  };

  // `limit`: the longest event data passed on.
  eventStreamReader(handlers out, std::size_t limit);

  // Takes the next bytes of the stream; complete events are passed on.
  void feed(std::string_view bytes);

 private:
  void endLine();
  void field(std::string_view name, std::string_view value);
  void dispatch();

  handlers out_;
  std::size_t limit_;
  std::string line_;
  std::string data_;
  std::string type_;
  bool hasData_ = false;
  bool lineTooLong_ = false;
  bool eventTooLong_ = false;
  bool afterCarriageReturn_ = false;
};

}  // namespace tolvo::mcp
