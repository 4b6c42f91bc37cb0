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


# The weights, repeated by the tests (vt-photo-core/src/ai/test_models.hpp).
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


if __name__ == "__main__":
    main()
