<?xml version="1.0" encoding="UTF-8"?>
<!-- Grey blocks: grey bands over the sections, heavy grey rules and roomy cells. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="common.xsl"/>
  <xsl:variable name="accent-red" select="0.22"/>
  <xsl:variable name="accent-green" select="0.22"/>
  <xsl:variable name="accent-blue" select="0.24"/>
  <xsl:variable name="quiet-red" select="0.45"/>
  <xsl:variable name="quiet-green" select="0.45"/>
  <xsl:variable name="quiet-blue" select="0.47"/>
  <xsl:variable name="rule" select="'0.7mm'"/>
  <xsl:variable name="padding" select="'3mm'"/>
  <xsl:variable name="section-bar" select="'band.svg'"/>
  <xsl:variable name="emblem" select="'blocks.svg'"/>
  <xsl:variable name="emblem-height" select="'10mm'"/>
</xsl:stylesheet>
