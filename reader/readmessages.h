// The read command's failure messages. A library step's message is its text,
// which ends in "ErrCode = ", followed directly by the step's result in
// decimal (with a minus sign when negative).
#pragma once

#include <string>
#include <string_view>

namespace reader {

inline constexpr std::u16string_view kGetBaudFailedText = u"获取设备波特率失败.ErrCode = ";
inline constexpr std::u16string_view kSetBaudFailedText = u"修改设备波特率失败.ErrCode = ";
inline constexpr std::u16string_view kSamIdFailedText = u"获取SAMID号失败.ErrCode = ";
inline constexpr std::u16string_view kFindCardFailedText = u"寻卡失败.ErrCode = ";
inline constexpr std::u16string_view kSelectCardFailedText = u"选卡失败.ErrCode = ";
inline constexpr std::u16string_view kReadCardFailedText = u"读取身份信息失败.ErrCode = ";
inline constexpr std::u16string_view kDecodePhotoFailedText = u"照片解码失败.ErrCode = ";

// Writing the photo file carries no result.
inline constexpr std::u16string_view kSavePhotoFailedMessage = u"保存照片数据失败.";

// `text` followed by `result` in decimal, e.g. "寻卡失败.ErrCode = -2".
std::u16string stepFailedMessage(std::u16string_view text, int result);

}  // namespace reader
