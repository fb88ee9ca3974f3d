// Oracle INTERVAL YEAR TO MONTH and DAY TO SECOND byte images and their
// value objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/KwBytes.h"

namespace kw {

// Holds an interval as a byte image plus its precisions. An empty image means no value: Compare
// throws on it, ToText gives an empty text and the getters return zeros. The part accessors sit
// here but check the dynamic class on each call.
class TOCIInterval {
 public:
  TOCIInterval() = default;
  virtual ~TOCIInterval() = default;

  virtual void AllocData() = 0;
  virtual uint16_t Check() const = 0;
  virtual void FromText(const std::string& text) = 0;

  bool IsEmpty() const { return image_.empty(); }
  const TBytes& Image() const { return image_; }
  // Writing through this reference bypasses the setters, so the bytes must keep their layout and
  // offsets.
  TBytes& Image() { return image_; }
  uint8_t LeadingPrecision() const { return leadingPrecision_; }
  uint8_t FractionalPrecision() const { return fractionalPrecision_; }
  void SetLeadingPrecision(uint8_t p) { leadingPrecision_ = p; }
  void SetFractionalPrecision(uint8_t p) { fractionalPrecision_ = p; }

  void Assign(const TOCIInterval& source);
  int Compare(const TOCIInterval& other) const;
  void FromNumber(const TBytes& /*number*/) {}

  // Year-to-month parts of a TOCIIntervalYM and day-to-second parts of a
  // TOCIIntervalDS; the other class raises "Invalid class typecast".
  void SetYearMonth(int32_t years, int32_t months);
  void GetYearMonth(int32_t& years, int32_t& months) const;
  void SetDaySecond(int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
                    int32_t nanoseconds);
  void GetDaySecond(int32_t& days, int32_t& hours, int32_t& minutes, int32_t& seconds,
                    int32_t& nanoseconds) const;

 protected:
  TBytes image_;
  // FromText and Check limit years or days by this, 2 allowing up to 99; ToText takes its
  // precisions as arguments instead.
  uint8_t leadingPrecision_ = 2;
  uint8_t fractionalPrecision_ = 6;
};

// The image is 5 bytes: four for the years, one for the months.
class TOCIIntervalYM : public TOCIInterval {
 public:
  void AllocData() override;
  uint16_t Check() const override;
  void FromText(const std::string& text) override;
  void ToText(std::string& text, int leadingPrecision) const;
};

// The image is 11 bytes, from days down to nanoseconds.
class TOCIIntervalDS : public TOCIInterval {
 public:
  void AllocData() override;
  uint16_t Check() const override;
  void FromText(const std::string& text) override;
  void ToText(std::string& text, int leadingPrecision, int fractionalPrecision) const;
};

}  // namespace kw
