#pragma once

#include <compare>
#include <memory>
#include <string>
#include <string_view>

struct UCollator;

namespace platform::text {

// The locale the phone sorts names in when nothing else is said.
inline const std::string kDefaultCollationLocale = "zh_CN";

// Locale-aware comparison of texts through ICU collation, the way the platform's
// localizedCompare orders names (in "zh": Chinese by pinyin). A collator is not shared between
// threads; keep one per sort.
class Collator {
  public:
    // An unknown locale falls back to ICU's root order.
    explicit Collator(const std::string& locale = kDefaultCollationLocale);
    ~Collator();
    Collator(Collator&&) noexcept;
    Collator& operator=(Collator&&) noexcept;
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    // Invalid UTF-8 compares as replacement characters.
    std::weak_ordering compare(std::string_view a, std::string_view b) const;
    // For std::sort: whether `a` comes before `b`.
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

  private:
    struct Close {
        void operator()(UCollator* c) const;
    };
    std::unique_ptr<UCollator, Close> collator_;
};

// One comparison in `locale` (a collator per thread and locale is kept for the next call).
std::weak_ordering localizedCompare(std::string_view a, std::string_view b,
                                    const std::string& locale = kDefaultCollationLocale);

}  // namespace platform::text
