// How the score file and the replay files name the build that wrote them:
// a version text of five characters here, and the size and sum of the data
// version the supervisor keeps (m_dwBuildSize, m_dwBuildSum). Written, never
// read back.
#pragma once

constexpr char kBuildVersionText[6] = "v0.11";
