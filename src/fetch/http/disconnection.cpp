#include "http/disconnection.h"

#include <cerrno>

namespace scraper {

bool isDisconnection(int errorNumber) {
  // ENOTCONN is not among them: on a stream socket it means the socket was
  // never connected, which is a fault of this side, not the peer's leaving.
  switch (errorNumber) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENETRESET:
    case ESHUTDOWN:
      return true;
    default:
      return false;
  }
}

}  // namespace scraper
