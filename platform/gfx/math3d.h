// Vectors and matrices of the drawing code, single precision, in the
// conventions the game's 3D code was written for:
//  - row vectors: a point p is transformed as p × M, so the translation of a
//    matrix sits in its fourth row (_41, _42, _43) and M1 × M2 applies M1
//    first;
//  - left-handed coordinates: the camera looks down +z, x right, y up;
//  - projection matrices map view depth near..far to 0..1.
// Every operation is plain float arithmetic in a fixed order (no fused
// multiply-add), so results are the same in every build.
#pragma once
#include <cstdint>

namespace platform {

struct Viewport;

struct Vector2 {
  float x, y;
};

struct Vector3 {
  float x, y, z;

  Vector3() = default;
  constexpr Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Vector3& operator/=(float s) { float inv = 1.0f / s; x *= inv; y *= inv; z *= inv; return *this; }
  Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
  Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
  Vector3 operator-() const { return Vector3(-x, -y, -z); }
  Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
  Vector3 operator/(float s) const { float inv = 1.0f / s; return Vector3(x * inv, y * inv, z * inv); }
  bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vector3& o) const { return !(*this == o); }
};

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

struct Vector4 {
  float x, y, z, w;
};

struct Quaternion {
  float x, y, z, w;
};

// A 4x4 matrix; _rc is row r, column c.
struct Matrix {
  float _11, _12, _13, _14;
  float _21, _22, _23, _24;
  float _31, _32, _33, _34;
  float _41, _42, _43, _44;

  float& operator()(int row, int col) { return (&_11)[row * 4 + col]; }
  float operator()(int row, int col) const { return (&_11)[row * 4 + col]; }
  const float* Data() const { return &_11; }
  float* Data() { return &_11; }

  Matrix operator*(const Matrix& o) const;
  Matrix& operator*=(const Matrix& o);
  bool operator==(const Matrix& o) const;
  bool operator!=(const Matrix& o) const { return !(*this == o); }
};

static_assert(sizeof(Vector3) == 12, "Vector3 is three floats");
static_assert(sizeof(Matrix) == 64, "Matrix is sixteen floats");

// Matrices. Each returns its out argument; out may alias an input.
Matrix* MatrixIdentity(Matrix* out);
bool MatrixIsIdentity(const Matrix& m);
Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);  // a × b
Matrix* MatrixTranspose(Matrix* out, const Matrix* m);
// Inverse; when m is singular out is left unchanged and null is returned.
// *pDeterminant (when given) receives the determinant.
Matrix* MatrixInverse(Matrix* out, float* pDeterminant, const Matrix* m);
Matrix* MatrixTranslation(Matrix* out, float x, float y, float z);
Matrix* MatrixScaling(Matrix* out, float sx, float sy, float sz);
// Rotations by angle radians, clockwise when looking along the axis towards
// the origin in left-handed coordinates.
Matrix* MatrixRotationX(Matrix* out, float angle);
Matrix* MatrixRotationY(Matrix* out, float angle);
Matrix* MatrixRotationZ(Matrix* out, float angle);
Matrix* MatrixRotationAxis(Matrix* out, const Vector3* axis, float angle);
Matrix* MatrixRotationQuaternion(Matrix* out, const Quaternion* q);
// View matrix of a camera at eye looking at at, up giving the upward
// direction (left-handed).
Matrix* MatrixLookAtLH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up);
// Perspective projection: fovY vertical field of view in radians, aspect
// width / height, zn and zf the near and far planes (mapped to depth 0 and 1).
Matrix* MatrixPerspectiveFovLH(Matrix* out, float fovY, float aspect, float zn, float zf);
// Orthographic projection of a w × h volume centred on the view axis.
Matrix* MatrixOrthoLH(Matrix* out, float w, float h, float zn, float zf);

// Vectors.
float Vec3Length(const Vector3* v);
float Vec3LengthSq(const Vector3* v);
float Vec3Dot(const Vector3* a, const Vector3* b);
Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b);
// A zero vector normalises to zero.
Vector3* Vec3Normalize(Vector3* out, const Vector3* v);
Vector3* Vec3Add(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* Vec3Subtract(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* Vec3Scale(Vector3* out, const Vector3* v, float s);
Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float t);
// (x, y, z, 1) × m, divided by the resulting w.
Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* m);
// (x, y, z, 0) × m: directions, no translation.
Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix* m);
// (x, y, z, 1) × m, all four components.
Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix* m);
// Object space to screen: v × world × view × projection (any of the three
// may be null for identity), divided by w, then mapped through the viewport:
// x to vp.x + (1 + x) · vp.width / 2, y to vp.y + (1 − y) · vp.height / 2,
// z to vp.minZ + z · (vp.maxZ − vp.minZ).
Vector3* Vec3Project(Vector3* out, const Vector3* v, const Viewport* vp, const Matrix* projection,
                     const Matrix* view, const Matrix* world);
// The inverse of Vec3Project.
Vector3* Vec3Unproject(Vector3* out, const Vector3* v, const Viewport* vp, const Matrix* projection,
                       const Matrix* view, const Matrix* world);

// Quaternions.
Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle);
Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q);

}  // namespace platform
