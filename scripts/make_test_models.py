#!/usr/bin/python3
"""Writes the tiny ONNX models the AI tests run, into vt-photo-core/testdata/models.

The published models cannot be shipped with the tests, so these stand in for them with the same
input and output names, shapes and element types. Their outputs are computed from the input's
channel means through small fixed weights, so that a test can work out the exact answer for a
solid colour and a wrong channel order, scaling or layout shows up. The weights follow the
formulas below, which the tests repeat in C++.

Run with Debian's python3-onnx: /usr/bin/python3 scripts/make_test_models.py
"""
import math
import os

import onnx
from onnx import TensorProto, helper, numpy_helper
import numpy as np

OPSET = 13
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "vt-photo-core", "testdata", "models")


# The weights, repeated by the tests (vt-photo-core/src/ai/test_support.hpp).
def nima_weight(c, k):
    return ((k * 7 + c * 13) % 17 - 8) / 8.0


def nima_bias(k):
    return ((k * 5) % 11 - 5) / 10.0


def clip_weight(c, j):
    return ((j * 7 + c * 13) % 17 - 8) / 8.0


def clip_bias(j):
    return ((j * 5) % 11 - 5) / 10.0


def head_weight(j):
    return ((j * 3) % 13 - 6) / 6.0


HEAD_BIAS = 0.5


def const(name, array):
    return numpy_helper.from_array(np.asarray(array, dtype=np.float32), name)


def save(graph, name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="marlowen-test-models")
    model.ir_version = 8
    path = os.path.join(OUT, name)
    onnx.save(model, path)
    print(f"{name}: {os.path.getsize(path)} bytes")


def tensor(name, elem, shape):
    return helper.make_tensor_value_info(name, elem, shape)


def add_one(elem, name):
    one = numpy_helper.from_array(np.asarray([1], dtype=np.float32 if elem == TensorProto.FLOAT else np.int32), "one")
    two = numpy_helper.from_array(np.asarray([2], dtype=np.float32 if elem == TensorProto.FLOAT else np.int32), "two")
    nodes = [helper.make_node("Add", ["x", "one"], ["y"]), helper.make_node("Mul", ["x", "two"], ["z"])]
    graph = helper.make_graph(nodes, "add_one", [tensor("x", elem, ["n"])],
                              [tensor("y", elem, ["n"]), tensor("z", elem, ["n"])], [one, two])
    save(graph, name)


def nima(name, bins=10, softmax=True, output_type=TensorProto.FLOAT):
    w = [[nima_weight(c, k) for k in range(bins)] for c in range(3)]
    b = [nima_bias(k) for k in range(bins)]
    nodes = [
        helper.make_node("ReduceMean", ["input_1"], ["means"], axes=[1, 2], keepdims=0),
        helper.make_node("MatMul", ["means", "w"], ["mixed"]),
        helper.make_node("Add", ["mixed", "b"], ["logits"]),
    ]
    last = "logits"
    if softmax:
        nodes.append(helper.make_node("Softmax", ["logits"], ["probabilities"], axis=-1))
        last = "probabilities"
    if output_type != TensorProto.FLOAT:
        nodes.append(helper.make_node("Cast", [last], ["cast"], to=output_type))
        last = "cast"
    nodes.append(helper.make_node("Identity", [last], ["dense_1"]))
    graph = helper.make_graph(nodes, "nima", [tensor("input_1", TensorProto.FLOAT, [1, 224, 224, 3])],
                              [tensor("dense_1", output_type, [1, bins])], [const("w", w), const("b", b)])
    save(graph, name)


def no_input(name):
    # A constant distribution and no input at all.
    value = helper.make_tensor("value", TensorProto.FLOAT, [1, 10], [0.1] * 10)
    nodes = [helper.make_node("Constant", [], ["dense_1"], value=value)]
    graph = helper.make_graph(nodes, "no_input", [], [tensor("dense_1", TensorProto.FLOAT, [1, 10])])
    save(graph, name)


def no_output(name):
    nodes = [helper.make_node("Identity", ["input_1"], ["unused"])]
    graph = helper.make_graph(nodes, "no_output", [tensor("input_1", TensorProto.FLOAT, [1, 224, 224, 3])], [])
    save(graph, name)


def clip_encoder(name, size=512):
    w = [[clip_weight(c, j) for j in range(size)] for c in range(3)]
    b = [clip_bias(j) for j in range(size)]
    nodes = [
        helper.make_node("ReduceMean", ["pixel_values"], ["means"], axes=[2, 3], keepdims=0),
        helper.make_node("MatMul", ["means", "w"], ["mixed"]),
        helper.make_node("Add", ["mixed", "b"], ["image_embeds"]),
    ]
    graph = helper.make_graph(nodes, "clip_encoder", [tensor("pixel_values", TensorProto.FLOAT, [1, 3, 224, 224])],
                              [tensor("image_embeds", TensorProto.FLOAT, [1, size])], [const("w", w), const("b", b)])
    save(graph, name)


def clip_head(name, variant="score"):
    u = [[head_weight(j)] for j in range(512)]
    nodes = [
        helper.make_node("MatMul", ["embedding", "u"], ["mixed"]),
        helper.make_node("Add", ["mixed", "c"], ["raw"]),
    ]
    initializers = [const("u", u), const("c", [HEAD_BIAS])]
    shape = [1, 1]
    if variant == "score":
        nodes.append(helper.make_node("Identity", ["raw"], ["score"]))
    elif variant == "nan":
        initializers.append(const("nan", [math.nan]))
        nodes.append(helper.make_node("Add", ["raw", "nan"], ["score"]))
    elif variant == "empty":
        for n, v in (("starts", 0), ("ends", 0), ("axes", 1)):
            initializers.append(numpy_helper.from_array(np.asarray([v], dtype=np.int64), n))
        nodes.append(helper.make_node("Slice", ["raw", "starts", "ends", "axes"], ["score"]))
        shape = [1, 0]
    graph = helper.make_graph(nodes, "clip_head", [tensor("embedding", TensorProto.FLOAT, [1, 512])],
                              [tensor("score", TensorProto.FLOAT, shape)], initializers)
    save(graph, name)


# ---- Face models. Scene geometry, repeated by vt-photo-core/src/ai/faces_test.cpp. ----

def yolox(name, rows, blue_row=False):
    """Constant detections [1, N, 7] (batch, class, score, x1, y1, x2, y2 in the 640 × 480 input).
    With blue_row, one more row: a head over the whole input whose score is the mean of input
    plane 0 divided by 255, which is 1 for a pure blue picture fed as raw B, G, R planes."""
    nodes = []
    initializers = []
    parts = []
    if rows:
        initializers.append(const("rows", [rows]))
        parts.append("rows")
    if blue_row:
        for n, v in (("starts", 0), ("ends", 1), ("axes", 1)):
            initializers.append(numpy_helper.from_array(np.asarray([v], dtype=np.int64), n))
        initializers += [const("k255", [255.0]), const("left", [[[0, 1]]]), const("right", [[[0, 0, 640, 480]]]),
                         numpy_helper.from_array(np.asarray([1, 1, 1], dtype=np.int64), "shape111")]
        nodes += [
            helper.make_node("Slice", ["input", "starts", "ends", "axes"], ["blue"]),
            helper.make_node("ReduceMean", ["blue"], ["blue_mean"], keepdims=0),
            helper.make_node("Div", ["blue_mean", "k255"], ["blue_score"]),
            helper.make_node("Reshape", ["blue_score", "shape111"], ["score"]),
            helper.make_node("Concat", ["left", "score", "right"], ["blue_row"], axis=2),
        ]
        parts.append("blue_row")
    if len(parts) == 1:
        nodes.append(helper.make_node("Identity", parts, ["output"]))
    else:
        nodes.append(helper.make_node("Concat", parts, ["output"], axis=1))
    count = len(rows) + (1 if blue_row else 0)
    graph = helper.make_graph(nodes, "yolox", [tensor("input", TensorProto.FLOAT, [1, 3, 480, 640])],
                              [tensor("output", TensorProto.FLOAT, [1, count, 7])], initializers)
    save(graph, name)


# The one face of the synthetic YuNet: anchor row 10, column 10 of stride 32, so centred on
# (320, 320) of the 640 × 640 input, 320 wide and high; landmarks in input pixels.
YUNET_FACE_ANCHOR = 10 * 20 + 10
YUNET_FACE_LANDMARKS = [(256, 272), (384, 272), (320, 336), (232, 416), (408, 416)]


def yunet(name, skip=(), probe=False):
    """Every output zero except the face anchor of stride 32, with cls = obj = 1.
    With probe, that anchor's cls is the mean of input plane 0 over the top-left 320 × 320
    quarter divided by 255, and its obj is 1 minus that mean over the bottom half: 1 and 1 for
    a blue crop of twice its height in width, fed as raw B, G, R planes in the top-left corner
    with zeros below; a wrong channel, scale or placement lowers the score."""
    nodes = []
    initializers = []
    outputs = []
    if probe:
        for n, v in (("tl_starts", [0, 0, 0]), ("tl_ends", [1, 320, 320]), ("tl_axes", [1, 2, 3]),
                     ("bh_starts", [0, 320]), ("bh_ends", [1, 640]), ("bh_axes", [1, 2])):
            initializers.append(numpy_helper.from_array(np.asarray(v, dtype=np.int64), n))
        initializers += [const("k255", 255.0), const("k1", 1.0)]
        nodes += [
            helper.make_node("Slice", ["input", "tl_starts", "tl_ends", "tl_axes"], ["top_left"]),
            helper.make_node("ReduceMean", ["top_left"], ["top_left_mean"], keepdims=0),
            helper.make_node("Div", ["top_left_mean", "k255"], ["cls_factor"]),
            helper.make_node("Slice", ["input", "bh_starts", "bh_ends", "bh_axes"], ["bottom"]),
            helper.make_node("ReduceMean", ["bottom"], ["bottom_mean"], keepdims=0),
            helper.make_node("Div", ["bottom_mean", "k255"], ["bottom_blue"]),
            helper.make_node("Sub", ["k1", "bottom_blue"], ["obj_factor"]),
        ]
    for stride in (8, 16, 32):
        anchors = (640 // stride) ** 2
        for kind, width in (("cls", 1), ("obj", 1), ("bbox", 4), ("kps", 10)):
            out = f"{kind}_{stride}"
            if out in skip:
                continue
            values = np.zeros((1, anchors, width), dtype=np.float32)
            if stride == 32:
                a = YUNET_FACE_ANCHOR
                if kind in ("cls", "obj"):
                    values[0, a, 0] = 1.0
                elif kind == "bbox":
                    values[0, a] = [0.0, 0.0, math.log(10.0), math.log(10.0)]
                else:
                    values[0, a] = [v for (x, y) in YUNET_FACE_LANDMARKS for v in (x / 32 - 10, y / 32 - 10)]
                initializers.append(numpy_helper.from_array(values, out + "_value"))
                if probe and kind in ("cls", "obj"):
                    nodes.append(helper.make_node("Mul", [out + "_value", kind + "_factor"], [out]))
                else:
                    nodes.append(helper.make_node("Identity", [out + "_value"], [out]))
            else:
                zero = helper.make_tensor("zero", TensorProto.FLOAT, [1], [0.0])
                initializers.append(numpy_helper.from_array(np.asarray([1, anchors, width], dtype=np.int64), out + "_shape"))
                nodes.append(helper.make_node("ConstantOfShape", [out + "_shape"], [out], value=zero))
            outputs.append(tensor(out, TensorProto.FLOAT, [1, anchors, width]))
    graph = helper.make_graph(nodes, "yunet", [tensor("input", TensorProto.FLOAT, [1, 3, 640, 640])], outputs,
                              initializers)
    save(graph, name)


OCEC_GAIN = 5.0


def ocec(name, values=2):
    """closed, open = softmax(z, −z) with z = 5 · (mean of plane 0 − mean of plane 2): a blue eye
    fed as B, G, R planes of (v − 127) / 255 reads closed, a skin-coloured one open."""
    nodes = [
        helper.make_node("ReduceMean", ["input"], ["means"], axes=[2, 3], keepdims=0),
        helper.make_node("MatMul", ["means", "w"], ["logits"]),
        helper.make_node("Softmax", ["logits"], ["probabilities"], axis=-1),
    ]
    w = [[OCEC_GAIN, -OCEC_GAIN], [0.0, 0.0], [-OCEC_GAIN, OCEC_GAIN]]
    last = "probabilities"
    initializers = [const("w", w)]
    if values != 2:
        for n, v in (("starts", 0), ("ends", values), ("axes", 1)):
            initializers.append(numpy_helper.from_array(np.asarray([v], dtype=np.int64), n))
        nodes.append(helper.make_node("Slice", [last, "starts", "ends", "axes"], ["cut"]))
        last = "cut"
    nodes.append(helper.make_node("Identity", [last], ["output"]))
    graph = helper.make_graph(nodes, "ocec", [tensor("input", TensorProto.FLOAT, [1, 3, 32, 32])],
                              [tensor("output", TensorProto.FLOAT, [1, values])], initializers)
    save(graph, name)


FER_GAIN = 12.0
FER_OFFSET = -3.0


def ferplus(name):
    """Logit 1 (happiness) = 12 · (mean grey / 255) − 3, the other seven 0: a light face reads as
    a confident smile, a dark one does not."""
    w = [[FER_GAIN / 255.0 if k == 1 else 0.0 for k in range(8)]]
    b = [FER_OFFSET if k == 1 else 0.0 for k in range(8)]
    nodes = [
        helper.make_node("ReduceMean", ["Input3"], ["mean"], axes=[2, 3], keepdims=0),
        helper.make_node("MatMul", ["mean", "w"], ["mixed"]),
        helper.make_node("Add", ["mixed", "b"], ["Plus692_Output_0"]),
    ]
    graph = helper.make_graph(nodes, "ferplus", [tensor("Input3", TensorProto.FLOAT, [1, 1, 64, 64])],
                              [tensor("Plus692_Output_0", TensorProto.FLOAT, [1, 8])], [const("w", w), const("b", b)])
    save(graph, name)


# Joint k at (y, x) = (k / 17, 0.5) of the crop, scores: nose 0.8, knees 0.5, every other 0.1.
def movenet_scores():
    return [0.8 if k == 0 else 0.5 if k in (13, 14) else 0.1 for k in range(17)]


def movenet(name, red_scores=False):
    """Constant joints; the int32 input is cast and multiplied by zero so that the graph reads it.
    With red_scores, every joint's score is multiplied by the mean of the last axis's element 0
    divided by 255: unchanged for a red picture fed as interleaved raw R, G, B, 0 for a blue one."""
    joints = [[[[k / 17.0, 0.5, movenet_scores()[k]] for k in range(17)]]]
    initializers = [const("joints", joints), const("zero", [0.0])]
    nodes = [
        helper.make_node("Cast", ["input"], ["as_float"], to=TensorProto.FLOAT),
        helper.make_node("ReduceMean", ["as_float"], ["mean"], keepdims=0),
        helper.make_node("Mul", ["mean", "zero"], ["nothing"]),
    ]
    if red_scores:
        places = [[[[k / 17.0, 0.5, 0.0] for k in range(17)]]]
        scores = [[[[0.0, 0.0, movenet_scores()[k]] for k in range(17)]]]
        for n, v in (("starts", 0), ("ends", 1), ("axes", 3)):
            initializers.append(numpy_helper.from_array(np.asarray([v], dtype=np.int64), n))
        initializers += [const("places", places), const("scores", scores), const("k255", 255.0)]
        nodes += [
            helper.make_node("Slice", ["as_float", "starts", "ends", "axes"], ["red"]),
            helper.make_node("ReduceMean", ["red"], ["red_mean"], keepdims=0),
            helper.make_node("Div", ["red_mean", "k255"], ["red_share"]),
            helper.make_node("Mul", ["scores", "red_share"], ["red_scores"]),
            helper.make_node("Add", ["places", "red_scores"], ["joints_of_red"]),
            helper.make_node("Add", ["joints_of_red", "nothing"], ["output_0"]),
        ]
    else:
        nodes.append(helper.make_node("Add", ["joints", "nothing"], ["output_0"]))
    graph = helper.make_graph(nodes, "movenet", [tensor("input", TensorProto.INT32, [1, 192, 192, 3])],
                              [tensor("output_0", TensorProto.FLOAT, [1, 1, 17, 3])], initializers)
    save(graph, name)


# Scenes: boxes in picture pixels, divided by the picture's scale to the 640 × 480 input.
def yolox_box(x, y, w, h, scale):
    return [x / scale, y / scale, (x + w) / scale, (y + h) / scale]


# On a 1600 × 1200 picture (scale 2.5).
SCENE_MAIN = [
    [0, 1, 0.9] + yolox_box(300, 300, 200, 200, 2.5),    # the head
    [0, 0, 0.8] + yolox_box(150, 80, 500, 1120, 2.5),    # its body, reaching the bottom edge
]
# On a 1280 × 960 picture (scale 2).
SCENE_COUNTS = [
    [0, 1, 0.9] + yolox_box(100, 100, 47.9, 47.9, 2),    # too small to search
    [0, 1, 0.9] + yolox_box(100, 300, 48, 48, 2),        # just large enough: a small face
    [0, 1, 0.9] + yolox_box(200, 600, 400, 100, 2),      # wide: its face is larger than the head allows
    [0, 1, 0.8] + yolox_box(800, 300, 200, 200, 2),      # two overlapping heads: one face
    [0, 1, 0.9] + yolox_box(810, 300, 200, 200, 2),
    [0, 1, 0.9] + yolox_box(1350, 250, 100, 100, 2),     # outside the picture: a crop of 1 pixel
]

def main():
    os.makedirs(OUT, exist_ok=True)
    add_one(TensorProto.FLOAT, "add_one_float.onnx")
    add_one(TensorProto.INT32, "add_one_int32.onnx")
    nima("nima.onnx")
    nima("nima_logits.onnx", softmax=False)
    nima("nima_short.onnx", bins=9)
    nima("nima_int32_output.onnx", output_type=TensorProto.INT32)
    no_input("no_input.onnx")
    no_output("no_output.onnx")
    clip_encoder("clip_encoder.onnx")
    clip_encoder("clip_encoder_short.onnx", size=511)
    clip_head("clip_head.onnx")
    clip_head("clip_head_nan.onnx", "nan")
    clip_head("clip_head_empty.onnx", "empty")
    with open(os.path.join(OUT, "garbage.onnx"), "wb") as f:
        f.write(b"this is not an ONNX model, only some bytes\n")
    yolox("yolox_scene_main.onnx", SCENE_MAIN)
    yolox("yolox_scene_counts.onnx", SCENE_COUNTS)
    yolox("yolox_blue.onnx", [], blue_row=True)
    yunet("yunet.onnx")
    yunet("yunet_no_obj_16.onnx", skip=("obj_16",))
    yunet("yunet_blue.onnx", probe=True)
    ocec("ocec.onnx")
    ocec("ocec_short.onnx", values=1)
    ferplus("ferplus.onnx")
    movenet("movenet.onnx")
    movenet("movenet_red.onnx", red_scores=True)


if __name__ == "__main__":
    main()
