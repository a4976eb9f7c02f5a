// Scanned text: what the camera reads from a QR code, through the scanner's rules, and an event
// reply through the wrapper-block reader. The input's first line is the scanned text; the whole
// input is also read as a reply.
#include <string>

#include "fuzz/Fuzz.h"
#include "h5/container/ScanResultRules.h"

namespace fuzz {

namespace {

// The hosts of the embedded run, with a fixed port.
ScanHosts embeddedHosts() {
    ScanHosts hosts;
    hosts.event = "event.localhost:18080";
    hosts.webSite = "website.localhost:18080";
    hosts.mobilePages = "mobilepages.localhost:18080";
    hosts.marvixSite = "marvixsite.localhost:18080";
    hosts.pellorSite = "pellorsite.localhost:18080";
    return hosts;
}

bool within(std::string_view input, const std::string& piece) {
    return input.find(piece) != std::string_view::npos;
}

}  // namespace

void scanText(std::string_view input) {
    static const ScanHosts hosts = embeddedHosts();
    const std::string text(input.substr(0, input.find('\n')));

    // Exactly one rule decides, the same one every time.
    const ScanStep step = scanStepForText(text, hosts);
    FUZZ_CHECK(step.rule >= 1 && step.rule <= 10);
    FUZZ_CHECK(scanStepForText(text, hosts) == step);
    FUZZ_CHECK((step.rule == 1) == text.empty());
    // The SMS split holds only text of the scanned text, once its body markers ("?body=",
    // "&body=") are the split's "##" (a "#" of the text beside a marker joins the body).
    if (step.kind == ScanStep::Kind::Sms) {
        std::string marked = text;
        for (const char* marker : {"?body=", "&body="}) {
            for (size_t at = marked.find(marker); at != std::string::npos;
                 at = marked.find(marker, at + 2))
                marked.replace(at, 6, "##");
        }
        FUZZ_CHECK(!step.recipients.empty());
        for (const auto& recipient : step.recipients) FUZZ_CHECK(within(marked, recipient));
        FUZZ_CHECK(within(marked, step.body));
        // Without a body marker the message has no body.
        if (!within(marked, "##")) FUZZ_CHECK(step.body.empty());
    }
    if (step.kind == ScanStep::Kind::CopyDialog) FUZZ_CHECK(step.content == text);

    // The reply's pairs hold only text of the reply, and a parsed block names its service type.
    const ZamEventReply reply = parseZamEventReply(input);
    if (reply.status == ZamEventReply::Status::NoBlock) FUZZ_CHECK(reply.fields.empty());
    FUZZ_CHECK((reply.status == ZamEventReply::Status::Parsed) ==
               (reply.fields.count("serviceType") == 1));
    for (const auto& [key, value] : reply.fields) {
        FUZZ_CHECK(within(input, key));
        FUZZ_CHECK(within(input, value));
    }
    const ScanStep answered = scanStepForReply(input);
    FUZZ_CHECK(answered.rule == 0);
}

}  // namespace fuzz
