#include "standin/Endpoints.h"

namespace standin {

void installAllEndpoints(Server& server) {
    installLoggingEndpoints(server);
    installAccountKeyEndpoints(server);
}

}  // namespace standin
