#include "devservice/server.h"

#include <cstdio>
#include <exception>

#include "devservice/admin.h"
#include "devservice/galleries.h"
#include "devservice/http_util.h"
#include "devservice/pages.h"
#include "devservice/pairing.h"
#include "devservice/storage.h"
#include "devservice/uploads.h"

namespace brenvale::devservice {

std::unique_ptr<httplib::Server> BuildServer(Service& svc) {
  auto server = std::make_unique<httplib::Server>();
  // A part is the largest body anyone sends; larger ones are refused with 413 before
  // they are read.
  server->set_payload_max_length(static_cast<size_t>(kPartSize));
  server->set_keep_alive_timeout(2);
  server->set_read_timeout(30);
  server->set_write_timeout(30);
  // Answers go out as a header write and a body write; without this the second waits
  // for the client's delayed acknowledgement of the first (tens of milliseconds).
  server->set_tcp_nodelay(true);
  server->new_task_queue = [] { return new httplib::ThreadPool(32); };

  RegisterPairing(*server, svc);
  RegisterGalleries(*server, svc);
  RegisterUploads(*server, svc);
  RegisterStorage(*server, svc);
  RegisterAdmin(*server, svc);
  RegisterPages(*server, svc);

  server->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;  // a route already explained itself
    if (res.status == 404) {
      SendError(res, 404, "not_found", "There is nothing at " + req.path + ".");
    } else if (res.status == 413) {
      SendError(res, 413, "body_too_large", "The request body is too large.");
    } else if (res.status == 400) {
      SendError(res, 400, "bad_request", "The request could not be read.");
    }
  });
  server->set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "devservice: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(),
                     what.c_str());
        SendError(res, 500, "internal", "The service failed to answer this request.");
      });
  return server;
}

}  // namespace brenvale::devservice
