/*
 * Keeps one colour transform to sRGB, replaced when another picture profile is set.
 */
#include "display_transform.h"

void DisplayTransform::setPictureProfile(const QByteArray& profile) {
    // Without m_made, a first empty profile would equal the initial m_profile and be skipped.
    if (m_made && profile == m_profile) return;
    m_transform = color_management::ColorTransform::between(profile, QByteArray());
    m_profile = profile;
    m_made = true;
}
