/*
 * Fans one call out to the install function of every endpoint group, passing each the same server,
 * so all groups register their handlers on that one object.
 */
#include "standin/Endpoints.h"

namespace standin {

void installAllEndpoints(Server& server) {
    installLoggingEndpoints(server);
    installAccountKeyEndpoints(server);
    installPackageEndpoints(server);
    installMessagingEndpoints(server);
    installConversationEndpoints(server);
    installTemplateEndpoints(server);
    installAccountEndpoints(server);
    installContactEndpoints(server);
    installGradeEndpoints(server);
    installH5Endpoints(server);
    installClassEndpoints(server);
    installEventEndpoints(server);
}

}  // namespace standin
