#pragma once

#include <optional>
#include <string>

#include "core/ZamAESUtil.h"
#include "platform/foundation/Value.h"
#include "support/LoggedInIdentity.h"
#include "support/ScreenTest.h"

namespace classtest {

// Screens and exchanges of class management: the teacher of the fixtures logged in, with the
// contact-data key provisioned, as the roster finds things after its gate.
class ClassTest : public testsupport::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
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
