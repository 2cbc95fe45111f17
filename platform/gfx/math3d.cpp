/*
 * Row-vector matrix and vector helpers: points multiply as v·M, translation sits in _41.._43, and
 * a full transform is world·view·projection. Most functions write through an out pointer and
 * return it, so calls can nest, as MatrixLookAtLH does with Vec3Subtract inside Vec3Normalize.
 * Builders first reset out to identity or zeros, then set only the entries they need. Vec3Project
 * and Vec3Unproject tie these together: they combine the matrices, transform through the result or
 * its inverse, and map between normalized device coordinates and viewport pixels.
 */
#include "platform/gfx/math3d.h"

#include <cmath>

#include "platform/gfx/gfx_types.h"

namespace platform {

Matrix Matrix::operator*(const Matrix& o) const {
  Matrix r;
  MatrixMultiply(&r, this, &o);
  return r;
}

// Passes this as both out and a, which works because MatrixMultiply finishes its temporary before
// writing out.
Matrix& Matrix::operator*=(const Matrix& o) {
  MatrixMultiply(this, this, &o);
  return *this;
}

// Exact comparison of all 16 floats: -0 equals 0, and a NaN entry never matches.
bool Matrix::operator==(const Matrix& o) const {
  for (int i = 0; i < 16; ++i) {
    if (Data()[i] != o.Data()[i]) return false;
  }
  return true;
}

// All 16 entries are cleared first, so out's previous contents never leak through.
Matrix* MatrixIdentity(Matrix* out) {
  for (int i = 0; i < 16; ++i) out->Data()[i] = 0.0f;
  out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
  return out;
}

// Exact test, so a product that is identity only up to rounding does not count.
bool MatrixIsIdentity(const Matrix& m) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (m(r, c) != (r == c ? 1.0f : 0.0f)) return false;
    }
  }
  return true;
}

Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) {
  // Building into r lets out alias a or b.
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Summed left to right so that every build rounds the same way.
      float s = (*a)(i, 0) * (*b)(0, j);
      s += (*a)(i, 1) * (*b)(1, j);
      s += (*a)(i, 2) * (*b)(2, j);
      s += (*a)(i, 3) * (*b)(3, j);
      r(i, j) = s;
    }
  }
  *out = r;
  return out;
}

Matrix* MatrixTranspose(Matrix* out, const Matrix* m) {
  // The temporary makes an in-place transpose, with out equal to m, work.
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) r(i, j) = (*m)(j, i);
  }
  *out = r;
  return out;
}

// Adjugate method: inv receives the cofactors already transposed. The determinant is written even
// for a singular matrix. Only an exact zero is refused; then nullptr is returned and out is left
// unchanged.
Matrix* MatrixInverse(Matrix* out, float* pDeterminant, const Matrix* m) {
  // Cofactor expansion in double, rounded once at the end.
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = m->Data()[i];
  double inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
           a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
           a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
           a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
           a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
            a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
           a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
           a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
            a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
            a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
           a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
           a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
            a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
            a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expansion along the first row, pairing a[0..3] with the cofactors stored at inv[0], inv[4],
  // inv[8] and inv[12].
  double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (pDeterminant) *pDeterminant = static_cast<float>(det);
  if (det == 0.0) return nullptr;
  double k = 1.0 / det;
  for (int i = 0; i < 16; ++i) out->Data()[i] = static_cast<float>(inv[i] * k);
  return out;
}

// With row vectors, translation lives in the fourth row: for (1,2,3) the origin maps to (1,2,3).
Matrix* MatrixTranslation(Matrix* out, float x, float y, float z) {
  MatrixIdentity(out);
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

Matrix* MatrixScaling(Matrix* out, float sx, float sy, float sz) {
  MatrixIdentity(out);
  out->_11 = sx;
  out->_22 = sy;
  out->_33 = sz;
  return out;
}

// At 90 degrees the point (0,1,0) maps to (0,0,1).
Matrix* MatrixRotationX(Matrix* out, float angle) {
  float s = std::sin(angle), c = std::cos(angle);
  MatrixIdentity(out);
  out->_22 = c;
  out->_23 = s;
  out->_32 = -s;
  out->_33 = c;
  return out;
}

// At 90 degrees the point (1,0,0) maps to (0,0,-1).
Matrix* MatrixRotationY(Matrix* out, float angle) {
  float s = std::sin(angle), c = std::cos(angle);
  MatrixIdentity(out);
  out->_11 = c;
  out->_13 = -s;
  out->_31 = s;
  out->_33 = c;
  return out;
}

// At 90 degrees the point (1,0,0) maps to (0,1,0).
Matrix* MatrixRotationZ(Matrix* out, float angle) {
  float s = std::sin(angle), c = std::cos(angle);
  MatrixIdentity(out);
  out->_11 = c;
  out->_12 = s;
  out->_21 = -s;
  out->_22 = c;
  return out;
}

// The formula rotates correctly only for a unit quaternion. A zero axis gives q = (0,0,0,cos),
// which yields the identity.
Matrix* MatrixRotationQuaternion(Matrix* out, const Quaternion* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  MatrixIdentity(out);
  out->_11 = 1.0f - 2.0f * (y * y + z * z);
  out->_12 = 2.0f * (x * y + z * w);
  out->_13 = 2.0f * (x * z - y * w);
  out->_21 = 2.0f * (x * y - z * w);
  out->_22 = 1.0f - 2.0f * (x * x + z * z);
  out->_23 = 2.0f * (y * z + x * w);
  out->_31 = 2.0f * (x * z + y * w);
  out->_32 = 2.0f * (y * z - x * w);
  out->_33 = 1.0f - 2.0f * (x * x + y * y);
  return out;
}

Matrix* MatrixRotationAxis(Matrix* out, const Vector3* axis, float angle) {
  Quaternion q;
  QuaternionRotationAxis(&q, axis, angle);
  return MatrixRotationQuaternion(out, &q);
}

Matrix* MatrixLookAtLH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up) {
  Vector3 zaxis, xaxis, yaxis, t;
  // The camera's axes become the columns. If up is parallel to at - eye, the cross product is
  // zero, Vec3Normalize returns zero, and the x and y columns are zero.
  Vec3Normalize(&zaxis, Vec3Subtract(&t, at, eye));
  Vec3Normalize(&xaxis, Vec3Cross(&t, up, &zaxis));
  Vec3Cross(&yaxis, &zaxis, &xaxis);
  out->_11 = xaxis.x; out->_12 = yaxis.x; out->_13 = zaxis.x; out->_14 = 0.0f;
  out->_21 = xaxis.y; out->_22 = yaxis.y; out->_23 = zaxis.y; out->_24 = 0.0f;
  out->_31 = xaxis.z; out->_32 = yaxis.z; out->_33 = zaxis.z; out->_34 = 0.0f;
  // Translation is minus each axis dotted with eye, so eye itself maps to the origin.
  out->_41 = -Vec3Dot(&xaxis, eye);
  out->_42 = -Vec3Dot(&yaxis, eye);
  out->_43 = -Vec3Dot(&zaxis, eye);
  out->_44 = 1.0f;
  return out;
}

Matrix* MatrixPerspectiveFovLH(Matrix* out, float fovY, float aspect, float zn, float zf) {
  // fovY of pi/2 gives yScale 1; with aspect 2, xScale is 0.5.
  float yScale = 1.0f / std::tan(fovY / 2.0f);
  float xScale = yScale / aspect;
  for (int i = 0; i < 16; ++i) out->Data()[i] = 0.0f;
  out->_11 = xScale;
  out->_22 = yScale;
  // z=zn maps to depth 0 and z=zf to 1 after dividing by w=z. With zn=1 and zf=101: _33=1.01,
  // _43=-1.01, and z=101 gives (102.01-1.01)/101 = 1.
  out->_33 = zf / (zf - zn);
  out->_34 = 1.0f;
  out->_43 = -zn * zf / (zf - zn);
  return out;
}

Matrix* MatrixOrthoLH(Matrix* out, float w, float h, float zn, float zf) {
  MatrixIdentity(out);
  out->_11 = 2.0f / w;
  out->_22 = 2.0f / h;
  // Depth maps linearly: zn goes to 0 and zf to 1, with no perspective divide.
  out->_33 = 1.0f / (zf - zn);
  out->_43 = zn / (zn - zf);
  return out;
}

float Vec3LengthSq(const Vector3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }

float Vec3Length(const Vector3* v) { return std::sqrt(Vec3LengthSq(v)); }

float Vec3Dot(const Vector3* a, const Vector3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b) {
  Vector3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  *out = r;
  return out;
}

// A zero-length input gives the zero vector rather than dividing by zero.
Vector3* Vec3Normalize(Vector3* out, const Vector3* v) {
  float len = Vec3Length(v);
  if (len == 0.0f) {
    *out = Vector3(0.0f, 0.0f, 0.0f);
    return out;
  }
  Vector3 r(v->x / len, v->y / len, v->z / len);
  *out = r;
  return out;
}

Vector3* Vec3Add(Vector3* out, const Vector3* a, const Vector3* b) {
  *out = Vector3(a->x + b->x, a->y + b->y, a->z + b->z);
  return out;
}

Vector3* Vec3Subtract(Vector3* out, const Vector3* a, const Vector3* b) {
  *out = Vector3(a->x - b->x, a->y - b->y, a->z - b->z);
  return out;
}

Vector3* Vec3Scale(Vector3* out, const Vector3* v, float s) {
  *out = Vector3(v->x * s, v->y * s, v->z * s);
  return out;
}

// t=0 gives a and t=1 gives b; values outside 0..1 extrapolate.
Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float t) {
  *out = Vector3(a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), a->z + t * (b->z - a->z));
  return out;
}

Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix* m) {
  Vector4 r;
  // The point is treated as having w = 1, so the fourth row adds translation.
  r.x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
  r.y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
  r.z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
  r.w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
  *out = r;
  return out;
}

Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* m) {
  Vector4 r;
  Vec3Transform(&r, v, m);
  // When w is zero the divide is skipped and x, y, z are returned as they are.
  if (r.w == 0.0f) {
    *out = Vector3(r.x, r.y, r.z);
  } else {
    *out = Vector3(r.x / r.w, r.y / r.w, r.z / r.w);
  }
  return out;
}

Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix* m) {
  // Only the upper 3×3 is used, so translation does not move a direction.
  Vector3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31,
            v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
            v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
  *out = r;
  return out;
}

namespace {

// A null matrix counts as identity; the product order is world, then view, then projection.
Matrix Combined(const Matrix* projection, const Matrix* view, const Matrix* world) {
  Matrix m;
  MatrixIdentity(&m);
  if (world) m = *world;
  if (view) MatrixMultiply(&m, &m, view);
  if (projection) MatrixMultiply(&m, &m, projection);
  return m;
}

}  // namespace

Vector3* Vec3Project(Vector3* out, const Vector3* v, const Viewport* vp, const Matrix* projection,
                     const Matrix* view, const Matrix* world) {
  Matrix m = Combined(projection, view, world);
  Vector3 p;
  Vec3TransformCoord(&p, v, &m);
  if (vp) {
    // Maps x from -1..1 to pixels and flips y: with x=0 and width 640, p.x=0 gives 320.
    p.x = static_cast<float>(vp->x) + (1.0f + p.x) * static_cast<float>(vp->width) / 2.0f;
    p.y = static_cast<float>(vp->y) + (1.0f - p.y) * static_cast<float>(vp->height) / 2.0f;
    p.z = vp->minZ + p.z * (vp->maxZ - vp->minZ);
  }
  *out = p;
  return out;
}

Vector3* Vec3Unproject(Vector3* out, const Vector3* v, const Viewport* vp, const Matrix* projection,
                       const Matrix* view, const Matrix* world) {
  Matrix m = Combined(projection, view, world);
  Matrix inv;
  // A singular combined matrix returns nullptr and leaves out unchanged.
  if (!MatrixInverse(&inv, nullptr, &m)) return nullptr;
  Vector3 p = *v;
  if (vp) {
    p.x = (p.x - static_cast<float>(vp->x)) * 2.0f / static_cast<float>(vp->width) - 1.0f;
    p.y = 1.0f - (p.y - static_cast<float>(vp->y)) * 2.0f / static_cast<float>(vp->height);
    float range = vp->maxZ - vp->minZ;
    // A zero depth range maps every z to 0.
    p.z = range != 0.0f ? (p.z - vp->minZ) / range : 0.0f;
  }
  return Vec3TransformCoord(out, &p, &inv);
}

Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle) {
  Vector3 n;
  Vec3Normalize(&n, axis);
  // Half angles: a quaternion for angle a stores sin(a/2) and cos(a/2).
  float s = std::sin(angle / 2.0f);
  out->x = n.x * s;
  out->y = n.y * s;
  out->z = n.z * s;
  out->w = std::cos(angle / 2.0f);
  return out;
}

Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q) {
  float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  // A zero quaternion stays all zeros instead of dividing by zero.
  if (len == 0.0f) {
    *out = Quaternion{0.0f, 0.0f, 0.0f, 0.0f};
    return out;
  }
  *out = Quaternion{q->x / len, q->y / len, q->z / len, q->w / len};
  return out;
}

}  // namespace platform
