#pragma once

// The level a `level` event reports for a channel's average power in dB: -50 dB and below is 0,
// 0 dB and above is 1, linear in between. Worked in single precision, as the power comes, so the
// reported number keeps that rounding (-20 dB is 0.6000000238418579 once widened).
float inputLevel(float averagePower);
