/* The one unit that compiles libsecp256k1's internal field, group and scalar code: the source of
 * the very version the library links, fetched from Debian by the build. Their functions are
 * static, so nothing of them leaves this file. */
#include "nostr_secp256k1/curve_walk.h"

#include <secp256k1.h>
#include <stdlib.h>

#include "field_impl.h"
#include "group_impl.h"
#include "int128_impl.h"
#include "scalar_impl.h"

/* Each batch is centred on c: the points c - HALF*G .. c + (HALF - 1)*G share the inverses of
 * x(j*G) - x(c), the one for c + j*G serving c - j*G too. */
#define HALF (QUORVEL_WALK_BATCH / 2)

struct QuorvelCurveWalk {
    /* j*G for j = 1 .. HALF, then QUORVEL_WALK_BATCH*G, the step from one centre to the next. */
    secp256k1_ge steps[HALF + 1];
    secp256k1_ge centre;
    /* x(j*G) - x(c), then, after the shared inversion, their inverses. */
    secp256k1_fe differences[HALF + 1];
    secp256k1_fe products[HALF + 1];
};

static int make_steps(QuorvelCurveWalk *walk) {
    secp256k1_gej *multiples = malloc(QUORVEL_WALK_BATCH * sizeof *multiples);
    secp256k1_ge *affine = malloc(QUORVEL_WALK_BATCH * sizeof *affine);
    size_t j;
    if (multiples == NULL || affine == NULL) {
        free(multiples);
        free(affine);
        return 0;
    }
    secp256k1_gej_set_ge(&multiples[0], &secp256k1_ge_const_g);
    for (j = 1; j < QUORVEL_WALK_BATCH; ++j) {
        secp256k1_gej_add_ge_var(&multiples[j], &multiples[j - 1], &secp256k1_ge_const_g, NULL);
    }
    secp256k1_ge_set_all_gej_var(affine, multiples, QUORVEL_WALK_BATCH);
    for (j = 0; j < HALF; ++j) {
        walk->steps[j] = affine[j];
    }
    walk->steps[HALF] = affine[QUORVEL_WALK_BATCH - 1];
    free(multiples);
    free(affine);
    return 1;
}

QuorvelCurveWalk *quorvel_curve_walk_create(void) {
    QuorvelCurveWalk *walk = malloc(sizeof *walk);
    if (walk != NULL && !make_steps(walk)) {
        free(walk);
        return NULL;
    }
    return walk;
}

void quorvel_curve_walk_destroy(QuorvelCurveWalk *walk) {
    free(walk);
}

int quorvel_curve_walk_start(QuorvelCurveWalk *walk, const unsigned char *first33) {
    secp256k1_fe x;
    secp256k1_ge point;
    secp256k1_gej centre;
    if ((first33[0] != 2 && first33[0] != 3) || !secp256k1_fe_set_b32(&x, first33 + 1) ||
        !secp256k1_ge_set_xo_var(&point, &x, first33[0] == 3)) {
        return 0;
    }
    /* The first centre: first + HALF*G. */
    secp256k1_gej_set_ge(&centre, &point);
    secp256k1_gej_add_ge_var(&centre, &centre, &walk->steps[HALF - 1], NULL);
    if (secp256k1_gej_is_infinity(&centre)) {
        return 0;
    }
    secp256k1_ge_set_gej_var(&walk->centre, &centre);
    secp256k1_fe_normalize_var(&walk->centre.x);
    secp256k1_fe_normalize_var(&walk->centre.y);
    return 1;
}

/* Inlined whole, as sum_x: the field functions' calls cost a fifth of the walk otherwise. */
__attribute__((flatten)) static void store_x(const secp256k1_fe *normalized_x,
                                             unsigned char out[QUORVEL_WALK_IMAGES][32]) {
    secp256k1_fe beta_x, sum, beta2_x;
    secp256k1_fe_mul(&beta_x, normalized_x, &secp256k1_const_beta);
    secp256k1_fe_normalize_var(&beta_x);
    /* 1 + beta + beta^2 = 0 modulo p, so beta^2 * x = -(x + beta * x): no second product. */
    sum = *normalized_x;
    secp256k1_fe_add(&sum, &beta_x);
    secp256k1_fe_negate(&beta2_x, &sum, 2);
    secp256k1_fe_normalize_var(&beta2_x);
    secp256k1_fe_get_b32(out[0], normalized_x);
    secp256k1_fe_get_b32(out[1], &beta_x);
    secp256k1_fe_get_b32(out[2], &beta2_x);
}

/* The affine sum's x, slope^2 - x(c) - x(offset), its slope's denominator inverted already. */
__attribute__((flatten)) static void sum_x(const secp256k1_fe *numerator,
                                           const secp256k1_fe *inverse,
                                           const secp256k1_fe *negated_x_sum, secp256k1_fe *x,
                                           secp256k1_fe *slope) {
    secp256k1_fe_mul(slope, numerator, inverse);
    secp256k1_fe_sqr(x, slope);
    secp256k1_fe_add(x, negated_x_sum);
    secp256k1_fe_normalize_var(x);
}

/* -(x(c) + x(offset)) */
static void negated_sum(const secp256k1_fe *a, const secp256k1_fe *b, secp256k1_fe *r) {
    secp256k1_fe sum = *a;
    secp256k1_fe_add(&sum, b);
    secp256k1_fe_negate(r, &sum, 2);
}

/* Montgomery's trick: the inverses of all differences for one field inversion. */
static void invert_differences(QuorvelCurveWalk *walk) {
    secp256k1_fe inverse, next;
    size_t k;
    walk->products[0] = walk->differences[0];
    for (k = 1; k <= HALF; ++k) {
        secp256k1_fe_mul(&walk->products[k], &walk->products[k - 1], &walk->differences[k]);
    }
    secp256k1_fe_inv_var(&inverse, &walk->products[HALF]);
    for (k = HALF; k > 0; --k) {
        secp256k1_fe_mul(&next, &inverse, &walk->differences[k]);
        secp256k1_fe_mul(&walk->differences[k], &inverse, &walk->products[k - 1]);
        inverse = next;
    }
    walk->differences[0] = inverse;
}

static void advance_centre(QuorvelCurveWalk *walk, const secp256k1_fe *negated_y) {
    const secp256k1_ge *step = &walk->steps[HALF];
    secp256k1_fe numerator = step->y, negated_x_sum, x, slope, run, y;
    secp256k1_fe_add(&numerator, negated_y);
    negated_sum(&walk->centre.x, &step->x, &negated_x_sum);
    sum_x(&numerator, &walk->differences[HALF], &negated_x_sum, &x, &slope);
    /* y = slope * (x(c) - x) - y(c) */
    secp256k1_fe_negate(&run, &x, 1);
    secp256k1_fe_add(&run, &walk->centre.x);
    secp256k1_fe_mul(&y, &slope, &run);
    secp256k1_fe_add(&y, negated_y);
    secp256k1_fe_normalize_var(&y);
    secp256k1_ge_set_xy(&walk->centre, &x, &y);
}

void quorvel_curve_walk_next(QuorvelCurveWalk *walk, QuorvelWalkCandidates *out) {
    const secp256k1_ge *centre = &walk->centre;
    secp256k1_fe negated_x, negated_y;
    size_t k, j;
    secp256k1_fe_negate(&negated_x, &centre->x, 1);
    secp256k1_fe_negate(&negated_y, &centre->y, 1);
    for (k = 0; k <= HALF; ++k) {
        walk->differences[k] = walk->steps[k].x;
        secp256k1_fe_add(&walk->differences[k], &negated_x);
    }
    invert_differences(walk);

    store_x(&centre->x, out[HALF]);
    for (j = 1; j <= HALF; ++j) {
        const secp256k1_ge *offset = &walk->steps[j - 1];
        const secp256k1_fe *inverse = &walk->differences[j - 1];
        secp256k1_fe negated_x_sum, y_sum, numerator, x, slope;
        negated_sum(&centre->x, &offset->x, &negated_x_sum);
        /* c - j*G: the numerator is -y(jG) - y(c). */
        y_sum = centre->y;
        secp256k1_fe_add(&y_sum, &offset->y);
        secp256k1_fe_negate(&numerator, &y_sum, 2);
        sum_x(&numerator, inverse, &negated_x_sum, &x, &slope);
        store_x(&x, out[HALF - j]);
        if (j < HALF) {
            /* c + j*G: y(jG) - y(c). */
            numerator = offset->y;
            secp256k1_fe_add(&numerator, &negated_y);
            sum_x(&numerator, inverse, &negated_x_sum, &x, &slope);
            store_x(&x, out[HALF + j]);
        }
    }
    advance_centre(walk, &negated_y);
}

void quorvel_endomorphism_scalar(unsigned power, unsigned char *out32) {
    secp256k1_scalar result;
    unsigned k;
    secp256k1_scalar_set_int(&result, 1);
    for (k = 0; k < power; ++k) {
        secp256k1_scalar_mul(&result, &result, &secp256k1_const_lambda);
    }
    secp256k1_scalar_get_b32(out32, &result);
}
