#pragma once

// The pages of the first-run onboarding, in order.
enum class OnboardingStep { welcome, cameraPermission, accessibilityPermission, musicPermission, finished };
