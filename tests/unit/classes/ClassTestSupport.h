#pragma once

#include <optional>
#include <string>

#include "core/ZamAESUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Value.h"
#include "support/BuildPaths.h"
#include "support/LogCapture.h"
#include "support/LoggedInIdentity.h"
#include "support/ScreenTest.h"

namespace classtest {

// The content a run record was written with.
inline std::string contentOf(const testsupport::CapturedRecord& record) {
    const auto text = record.text("co").value_or("");
    const auto json = platform::Value::parse(text, nullptr, false);
    return json.is_object() && json.contains("content") && json["content"].is_string()
               ? json["content"].get<std::string>()
               : text;
}

// Screens and exchanges of class management: the teacher of the fixtures logged in, with the
// contact-data key provisioned, as the roster finds things after its gate.
class ClassTest : public testsupport::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The roster's icons come from the bundle.
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        testsupport::LoggedInIdentity::logIn(service(), "teacher", {"20001", "0", "王老师", ""});
        ZamAESUtil::checkRefresh();
        ASSERT_TRUE(pumpUntil([] { return ZamAESUtil::checkKICODE(); }));
    }
    // A mobile as the service sends it.
    static std::string cipher(const std::string& plain) {
        return ZamAESUtil::encrypt(plain).value_or("");
    }
};

}  // namespace classtest
