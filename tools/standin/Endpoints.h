#pragma once

namespace standin {

class Server;

// The endpoint groups of the stand-in service, one install function per part of the client.
// Add a group by declaring its install function here and calling it from installAllEndpoints.

// Log configuration, public address and log upload.
void installLoggingEndpoints(Server& server);
// Key provisioning of the contact-data key ("getper.action").
void installAccountKeyEndpoints(Server& server);
// Home module list, latest-package list, package archives (with ranges), ads and recommendations.
void installPackageEndpoints(Server& server);
// Conversation list and recommended messages ("getgrouplist.do", "getsmspushlist.action").
void installMessagingEndpoints(Server& server);

// An open conversation: recipients, history, text send, media upload, favourites and the
// pictures history items name.
void installConversationEndpoints(Server& server);
// Message templates and favourites, and the pages of recommended messages.
void installTemplateEndpoints(Server& server);

// Login service, user information and push registration.
void installAccountEndpoints(Server& server);

// The contact directory and the conversation id of a recipient set ("getUnitList.action",
// "getgroupid.do").
void installContactEndpoints(Server& server);

// The grade and textbook-edition catalogue (no login needed).
void installGradeEndpoints(Server& server);

// The class list, and the proxy target and photo upload that H5 pages reach through the bridge.
void installH5Endpoints(Server& server);

// Class management: a class's students, the saves, the delete check and the delete, and the
// class-management SMS code ("/bekt/android/person/...", "getyzm.action").
void installClassEndpoints(Server& server);

// The event host's pages of scanned event addresses (EventFixtures.h).
void installEventEndpoints(Server& server);

// Registers every group above; the Server constructor calls it.
void installAllEndpoints(Server& server);

}  // namespace standin
