/*
 * Compares UTF-8 texts by a locale's ICU collation rules. Collator owns one ICU collator and falls
 * back in steps when opening fails; localizedCompare keeps opened collators per thread and reuses
 * them.
 */
#include "platform/foundation/Collation.h"

#include <map>

#include <unicode/ucol.h>

namespace platform::text {

void Collator::Close::operator()(UCollator* c) const {
    ucol_close(c);
}

Collator::Collator(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(ucol_open(locale.c_str(), &status));
    if (U_FAILURE(status)) {
        // ICU calls return at once when handed a failed status, so it must be cleared before the
        // second attempt.
        status = U_ZERO_ERROR;
        collator_.reset(ucol_open("", &status));
    }
}

Collator::~Collator() = default;
Collator::Collator(Collator&&) noexcept = default;
Collator& Collator::operator=(Collator&&) noexcept = default;

std::weak_ordering Collator::compare(std::string_view a, std::string_view b) const {
    // When the root collator could not be opened either, texts still get a consistent order, by
    // bytes.
    if (!collator_) {
        const int c = a.compare(b);
        return c < 0 ? std::weak_ordering::less
                     : (c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        ucol_strcollUTF8(collator_.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                         static_cast<int32_t>(b.size()), &status);
    if (r == UCOL_LESS) return std::weak_ordering::less;
    if (r == UCOL_GREATER) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::weak_ordering localizedCompare(std::string_view a, std::string_view b,
                                    const std::string& locale) {
    // Being thread-local, the map needs no lock and no collator is used by two threads.
    thread_local std::map<std::string, Collator> collators;
    auto it = collators.find(locale);
    if (it == collators.end()) {
        // Bounds the cache: with nine locales held, a tenth empties the map before it is added.
        if (collators.size() > 8) collators.clear();
        it = collators.emplace(locale, Collator(locale)).first;
    }
    return it->second.compare(a, b);
}

}  // namespace platform::text
